import QtQuick
import QtQuick.Layouts

// Chips on one line when they fit, else the first two above the rest;
// never a third line.
Item {
    id: flow
    property var chips: []
    readonly property bool oneLine: oneRow.implicitWidth <= width
    Layout.fillWidth: true
    implicitWidth: oneRow.implicitWidth
    implicitHeight: oneLine ? oneRow.implicitHeight : two.implicitHeight

    component ChipRow: Row {
        property var texts: []
        spacing: 4
        Repeater {
            model: parent.texts
            Txt {
                required property string modelData
                text: modelData
                size: 10.5
                weight: "medium"
                color: QL.text2
                maximumLineCount: 1
                leftPadding: 6
                rightPadding: 6
                topPadding: 2
                bottomPadding: 2
                background: Rectangle { radius: height / 2; color: QL.raisedHi }
            }
        }
    }

    ChipRow { id: oneRow; objectName: "oneLine"; texts: flow.chips; visible: flow.oneLine }
    Column {
        id: two
        objectName: "twoLines"
        visible: !flow.oneLine
        spacing: 4
        ChipRow { texts: flow.chips.slice(0, 2) }
        ChipRow { texts: flow.chips.slice(2) }
    }
}
