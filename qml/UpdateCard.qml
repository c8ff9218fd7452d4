import QtQuick
import QtQuick.Layouts
import Quillora.Link

// This build, a newer release, and the check.
ColumnLayout {
}
