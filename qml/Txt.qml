import QtQuick
import QtQuick.Controls.Basic

// A text a person reads: plain text only (text from the phone never renders
// markup), exposed to screen readers by its Label type.
Label {
    property real size: 13
    property string weight: "regular"
    font: QL.font(size, weight)
    color: QL.text
    textFormat: Text.PlainText
}
