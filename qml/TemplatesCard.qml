import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The templates of the gallery and the user's own, and new designs.
ColumnLayout {
}
