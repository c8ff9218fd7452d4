import QtQuick
import QtQuick.Layouts
import Quillora.Link

// Finding and pairing the phone, and testing the link.
ColumnLayout {
}
