import QtQuick
import QtQuick.Layouts
import Quillora.Link

// One proposal that waits on the phone, with its accept and reject buttons.
// Rows are numbered from 1 in the phone's order.
Rectangle {
    id: row
    required property string modelData
    required property int index
    readonly property int number: index + 1

    objectName: "proposal-" + number
    Layout.fillWidth: true
    implicitHeight: line.implicitHeight + 12
    radius: 8
    color: QL.raised
    enabled: App.s.busy === undefined

    RowLayout {
        id: line
        x: 10
        y: 6
        width: row.width - 20
        spacing: 8
        Txt {
            text: row.modelData
            size: 12.5
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        QLQuiet {
            objectName: "accept-" + row.number
            text: "รับ"
            onClicked: App.resolveOne(row.index, true)
        }
        QLQuiet {
            objectName: "reject-" + row.number
            text: "ไม่เอา"
            danger: true
            onClicked: App.resolveOne(row.index, false)
        }
    }
}
