// The Codex file editor on arbitrary file contents: a changed text always
// reads back with the entry after an install and without it after a remove,
// an install is not repeated, and both agree on what is not TOML.
#include "app/codex_toml.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using CodexToml::Edit;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString tool = QStringLiteral("/opt/quillora \"link\"\\bin/ไทย");
    const bool had = CodexToml::hasEntry(text);

    const Edit installed = CodexToml::install(text, tool);
    if (installed.kind == Edit::changed) {
        if (!CodexToml::hasEntry(installed.text)) std::abort();
        if (CodexToml::install(installed.text, tool).kind != Edit::unchanged) std::abort();
        const Edit undone = CodexToml::remove(installed.text);
        if (undone.kind == Edit::unchanged || undone.kind == Edit::invalid) std::abort();
        if (undone.kind == Edit::changed && CodexToml::hasEntry(undone.text)) std::abort();
    }
    if (installed.kind == Edit::unchanged && !had) std::abort();

    const Edit removed = CodexToml::remove(text);
    if (removed.kind == Edit::changed && CodexToml::hasEntry(removed.text)) std::abort();
    if ((installed.kind == Edit::invalid) != (removed.kind == Edit::invalid)) std::abort();
    return 0;
}
