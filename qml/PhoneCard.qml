import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// Finding and pairing the phone, and testing the link.
ColumnLayout {
    id: phone
    readonly property bool idle: App.s.busy === undefined
    readonly property bool paired: App.s.pairs.length > 0

    Card {
        objectName: "phoneCard"
        symbol: "iphone"
        title: "เชื่อมกับ iPhone / iPad"
        done: App.linked

        Txt {
            text: "ในแอป Quillora: แท็บ ฉัน › เชื่อมกับคอม › เปิดสวิตช์ · ให้อยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้ และเปิดแอปค้างไว้"
            size: 12
            color: QL.text2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            readonly property bool found: App.s.devices.length > 0
            readonly property color tone: found ? QL.ok : QL.warn
            Layout.fillWidth: true
            Symbol { name: parent.found ? "wifi" : "wifi.slash"; size: 12.5; color: parent.tone }
            Txt {
                objectName: "devicesLabel"
                text: parent.found ? "เจอ: " + App.s.devices.join(", ") : "ยังไม่เจอแอป Quillora ในเครือข่าย"
                size: 12.5
                color: parent.tone
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            QLQuiet { objectName: "lookAgain"; text: "หาอีกครั้ง"; onClicked: App.look() }
        }

        Repeater {
            model: App.s.pairs
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Symbol { name: "checkmark.circle.fill"; size: 12.5; color: QL.ok }
                Txt {
                    objectName: "pairLabel"
                    text: "จับคู่แล้ว: " + modelData.device
                    size: 12.5
                    color: QL.ok
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                QLQuiet {
                    objectName: "forget-" + modelData.id
                    text: "ลืมเครื่องนี้"
                    danger: true
                    onClicked: App.forget(modelData.id)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: codeField
                objectName: "codeField"
                placeholderText: "รหัส 12 ตัวจากจอแอป เช่น ABCD-EFGH-JKMN"
                Accessible.name: placeholderText
                text: App.s.code
                onTextEdited: App.s.code = text
                // Also with an empty code, which the pairing reports itself.
                onAccepted: if (phone.idle) App.pair()
                font: QL.mono(13)
                color: QL.text
                placeholderTextColor: QL.text3
                selectionColor: QL.alpha(QL.accent, 0.6)
                selectedTextColor: "white"
                leftPadding: 10
                rightPadding: 10
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                implicitHeight: 30
                Layout.fillWidth: true
                background: Rectangle {
                    radius: 8
                    color: QL.base
                    border.color: codeField.activeFocus ? QL.accentInk : QL.strokeHi
                    border.width: codeField.activeFocus ? 2 : 1
                }
            }
            QLQuiet {
                objectName: "pairButton"
                text: phone.paired ? "จับคู่เครื่องเพิ่ม" : "จับคู่"
                enabled: phone.idle && App.s.code !== ""
                onClicked: App.pair()
            }
        }

        Txt {
            objectName: "pairNote"
            visible: App.s.pairNote !== undefined
            text: App.s.pairNote !== undefined ? App.s.pairNote : ""
            size: 12
            color: text.startsWith("จับคู่กับ") ? QL.ok : QL.warn
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            QLQuiet {
                objectName: "testButton"
                text: "ทดสอบการเชื่อม"
                enabled: phone.idle && phone.paired
                onClicked: App.test(false)
            }
            QLQuiet {
                objectName: "testProposalButton"
                text: "ส่งข้อเสนอทดสอบ"
                enabled: phone.idle && phone.paired
                onClicked: App.test(true)
            }
        }

        Rectangle {
            visible: App.s.testNote !== undefined
            radius: 8
            color: QL.base
            implicitHeight: testNote.implicitHeight
            Layout.fillWidth: true
            SelectableText {
                id: testNote
                objectName: "testNote"
                width: parent.width
                padding: 10
                text: App.s.testNote !== undefined ? App.s.testNote : ""
                size: 11.5
                color: App.s.testOK === true ? QL.text2 : QL.warn
            }
        }
    }
}
