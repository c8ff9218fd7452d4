import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The layout sets of the phone and their editor.
ColumnLayout {
}
