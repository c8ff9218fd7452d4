#!/usr/bin/env python3
"""The install tree as a desktop user gets it from `cmake --install`.

    check_install.py tree BUILD      exactly the expected files, all under the prefix
    check_install.py entry BUILD     the menu entry is valid and starts the installed app
    check_install.py tool BUILD      the app installs the tool found beside it, run from
                                     the build folder and from an installed prefix
                                     (run inside scripts/netns-run: the app's start
                                     checks for a release)

Exit code 0 when every check holds, 1 with the reasons otherwise, 77 when a
needed program is missing.
"""

import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

APP_ID = "app.quillora.Link"
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
BIN = ("quillora-link-app", "quillora-link")

failures = []


def fail(text):
    failures.append(text)


def install(build, prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    cmake = os.environ.get("QUILLORA_CMAKE", "cmake")
    done = subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env,
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"cmake --install failed:\n{done.stdout}{done.stderr}")


def expected_files(prefix):
    share = prefix + "/share"
    files = {f"{prefix}/bin/{name}" for name in BIN}
    files.add(f"{share}/applications/{APP_ID}.desktop")
    files.add(f"{share}/icons/hicolor/scalable/apps/{APP_ID}.svg")
    files |= {f"{share}/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in PNG_SIZES}
    return files


def check_tree(build):
    prefix = "/usr/local"
    with tempfile.TemporaryDirectory(prefix="ql-install-") as root:
        install(build, prefix, destdir=root)
        found = set()
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(folder, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    continue
                found.add("/" + os.path.relpath(path, root))
        want = expected_files(prefix)
        for path in sorted(found - want):
            fail(f"installed but not expected: {path}"
                 + ("" if path.startswith(prefix + "/") else " (outside the prefix)"))
        for path in sorted(want - found):
            fail(f"not installed: {path}")
        for name in BIN:
            path = f"{root}{prefix}/bin/{name}"
            if os.path.exists(path) and not os.access(path, os.X_OK):
                fail(f"not executable: {prefix}/bin/{name}")


def entry_values(path):
    """The [Desktop Entry] group as key -> raw value."""
    values, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def unescape_string(value):
    """A key file's string value: \\s \\n \\t \\r \\\\ as the format defines them."""
    out, i = [], 0
    pairs = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in pairs:
            out.append(pairs[value[i + 1]])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def exec_arguments(value):
    """Exec's arguments by the desktop entry rules: the string unescaped, %%
    as %, then split at blanks outside double quotes; inside them a backslash
    escapes " ` $ and itself."""
    text = unescape_string(value)
    if any(f"%{c}" in text.replace("%%", "") for c in "fFuUdDnNickvm"):
        fail(f"Exec holds a field code, which this app does not take: {value}")
    text = text.replace("%%", "%")
    args, current, quoted, i, started = [], [], False, 0, False
    while i < len(text):
        c = text[i]
        if quoted and c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
            current.append(text[i + 1])
            i += 2
            continue
        if c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
            started = True
        i += 1
    if quoted:
        fail(f"Exec has an unclosed quote: {value}")
    if started:
        args.append("".join(current))
    return args


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_entry(build):
    validate = shutil.which("desktop-file-validate")
    if not validate:
        print("desktop-file-validate is missing (desktop-file-utils)", file=sys.stderr)
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="ql-entry-") as root:
        # A prefix that needs the entry's quoting: all that Exec escapes but
        # the backslash, which CMake does not take in an install path.
        prefix = os.path.join(root, 'my apps 100% $HOME "q" `x`')
        install(build, prefix)
        entry = f"{prefix}/share/applications/{APP_ID}.desktop"
        if not os.path.isfile(entry):
            fail(f"no menu entry at {entry}")
            return
        checked = subprocess.run([validate, entry], capture_output=True, text=True)
        if checked.returncode != 0 or checked.stdout.strip() or checked.stderr.strip():
            fail(f"desktop-file-validate: exit {checked.returncode}\n{checked.stdout}{checked.stderr}")
        values = entry_values(entry)
        for key, want in (("Type", "Application"), ("Name", "Quillora Link"), ("Terminal", "false")):
            if values.get(key) != want:
                fail(f"{key}={values.get(key)!r}, expected {want!r}")
        categories = values.get("Categories", "").split(";")
        for category in ("AudioVideo", "Video"):
            if category not in categories:
                fail(f"Categories lacks {category}: {values.get('Categories')!r}")
        args = exec_arguments(values.get("Exec", ""))
        app = f"{prefix}/bin/quillora-link-app"
        if args != [app]:
            fail(f"Exec gives {args!r}, expected [{app!r}]")
        elif not os.access(app, os.X_OK):
            fail(f"Exec names {app}, which is not an executable")
        icon = values.get("Icon", "")
        if icon != APP_ID:
            fail(f"Icon={icon!r}, expected the theme name {APP_ID!r}")
        theme = f"{prefix}/share/icons/hicolor"
        if not os.path.isfile(f"{theme}/scalable/apps/{icon}.svg"):
            fail(f"no scalable icon {icon}.svg")
        for n in PNG_SIZES:
            size = png_size(f"{theme}/{n}x{n}/apps/{icon}.png") if os.path.isfile(
                f"{theme}/{n}x{n}/apps/{icon}.png") else None
            if size != (n, n):
                fail(f"icon {n}x{n}: the PNG is {size}")


def wait_for_tool(app, tool_bytes, home, timeout):
    """Starts app with its own home; the installed tool once it holds
    tool_bytes, or what was there when the time ran out."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "CODEX_HOME")}
    env.update(HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software")
    installed = f"{home}/data/QuilloraLink/bin/quillora-link"
    process = subprocess.Popen([app], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and process.poll() is None:
            try:
                with open(installed, "rb") as f:
                    if f.read() == tool_bytes:
                        return installed, None
            except OSError:
                pass
            time.sleep(0.1)
        ended = process.poll()
        return None, (f"the app ended with {ended}: {process.stderr.read().decode(errors='replace')}"
                      if ended is not None else f"no copy of the tool after {timeout} s")
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def check_tool(build):
    if os.environ.get("QUILLORA_IN_NETNS") != "1":
        print("run inside scripts/netns-run: the app's start asks the release site", file=sys.stderr)
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="ql-tool-") as root:
        prefix = os.path.join(root, "prefix")
        install(build, prefix)
        places = (("the build folder", os.path.join(build, "bin")), ("an installed prefix", f"{prefix}/bin"))
        for where, folder in places:
            try:
                with open(os.path.join(folder, "quillora-link"), "rb") as f:
                    tool = f.read()
            except OSError as error:
                fail(f"from {where}: no tool beside the app ({error})")
                continue
            home = tempfile.mkdtemp(prefix="home-", dir=root)
            installed, why = wait_for_tool(os.path.join(folder, "quillora-link-app"), tool, home, timeout=90)
            if not installed:
                fail(f"from {where}: {why}")
            elif stat.S_IMODE(os.stat(installed).st_mode) != 0o755:
                fail(f"from {where}: the copy has mode {oct(stat.S_IMODE(os.stat(installed).st_mode))}")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "entry", "tool"):
        sys.exit(__doc__)
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    {"tree": check_tree, "entry": check_entry, "tool": check_tool}[mode](build)
    for text in failures:
        print("FAIL: " + text, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
