import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The options of the chosen start mode and the start button.
ColumnLayout {
}
