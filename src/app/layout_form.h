#pragma once

// Layout sets as the phone app sends and takes them: the lenient reading of
// its objects into the records, the object sent back when a set is stored,
// and the editor's one-field edits of an open form.

#include "app/records.h"
#include "link/json_text.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace LayoutJson {

// One element of the "layouts" list; none without a text "id" and "name".
std::optional<LayoutItem> item(const Json &element);
// One placeable part; none without a text "key".
std::optional<LayoutPart> part(const Json &element);
// One look or move choice; none without a text "id".
std::optional<LayoutOption> option(const Json &element);
// One layout object; none when "id" is not a text or "parts" is not an
// array of objects. saved: the set exists on the phone.
std::optional<LayoutForm> form(const Json &object, bool saved);
// The object sent to store a set: only what the user can change.
Json wire(const LayoutForm &form);

} // namespace LayoutJson

namespace LayoutEdit {

// Sets one field of the form by name: "name", "text", "look", "move",
// "mode" take texts, "seconds" a finite number. False, with the form
// unchanged, for any other field or a value of another kind.
bool setField(LayoutForm &form, const QString &field, const QVariant &value);
// Sets one field of one part: "on" takes a boolean, "x", "y" and "scale" a
// finite number. False, with the part unchanged, otherwise.
bool setPartField(LayoutPart &part, const QString &field, const QVariant &value);

} // namespace LayoutEdit
