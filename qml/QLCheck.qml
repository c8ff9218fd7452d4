import QtQuick
import QtQuick.Controls.Basic

// A checkbox in the window's colours. The label is the text, or, when detail
// is set, the text above a smaller detail line. Its natural width is that of
// its texts on one line each (taken from them, not from the laid-out column,
// whose width follows the box's); a narrower box wraps them.
CheckBox {
    id: box
    property string detail: ""
    property real size: 12.5
    property string weight: "regular"
    Accessible.description: detail
    spacing: 8
    padding: 0
    implicitWidth: leftPadding + rightPadding + indicator.width + spacing
                   + Math.max(label.implicitWidth, box.detail === "" ? 0 : detailLabel.implicitWidth)
    indicator: Rectangle {
        x: box.leftPadding
        y: box.detail === "" ? (box.height - height) / 2 : box.topPadding + 1
        implicitWidth: 16
        implicitHeight: 16
        radius: 4
        color: box.checked ? QL.tint : QL.raised
        border.color: box.visualFocus ? QL.accentInk : QL.strokeHi
        border.width: box.visualFocus ? 2 : 1
        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "\ue5ca"
            font: QL.iconFont(13)
            color: "white"
            Accessible.ignored: true
        }
    }
    contentItem: Column {
        leftPadding: box.indicator.width + box.spacing
        spacing: 1
        Text {
            id: label
            text: box.text
            font: QL.font(box.size, box.weight)
            color: QL.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: box.availableWidth - box.indicator.width - box.spacing
        }
        Text {
            id: detailLabel
            visible: box.detail !== ""
            text: box.detail
            font: QL.font(11)
            color: QL.text3
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: box.availableWidth - box.indicator.width - box.spacing
        }
    }
}
