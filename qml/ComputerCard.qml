import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The compute worker: switch, status and its newest log lines.
ColumnLayout {
}
