import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The MCP entry in each AI program.
ColumnLayout {
    Card {
        objectName: "programsCard"
        symbol: "bubble.left.and.text.bubble.right"
        title: "ใช้จากช่องแชทของโปรแกรม AI"
        done: App.programsInstalled

        Repeater {
            model: App.s.programs
            delegate: RowLayout {
                id: row
                required property var modelData
                required property int index
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Txt {
                        objectName: "programName"
                        text: row.modelData.name
                        size: 13
                        weight: "medium"
                        Layout.fillWidth: true
                    }
                    Txt {
                        objectName: "programStatus"
                        text: !row.modelData.present ? "ไม่พบโปรแกรมนี้ในคอมเครื่องนี้"
                            : row.modelData.installed ? "ติดตั้งแล้ว · " + row.modelData.note
                            : row.modelData.note
                        size: 11
                        color: QL.text3
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                QLQuiet {
                    objectName: "remove-" + row.index
                    visible: row.modelData.installed
                    text: "เอาออก"
                    danger: true
                    onClicked: App.remove(row.index)
                }
                QLQuiet {
                    objectName: "install-" + row.index
                    visible: !row.modelData.installed
                    enabled: row.modelData.present
                    text: "ติดตั้งให้"
                    onClicked: App.install(row.index)
                }
            }
        }

        Txt {
            objectName: "programNote"
            visible: App.s.programNote !== undefined
            text: App.s.programNote !== undefined ? App.s.programNote : ""
            size: 12
            color: QL.text2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        SelectableText {
            objectName: "programsHint"
            text: "แล้วพิมพ์สั่งในโปรแกรมนั้น เช่น “ใช้ quillora-ios ดูโปรเจกต์บน iPhone แล้วใส่หัวข้อเปิดเรื่องให้หน่อย” · ไฟล์ตั้งค่าเดิมถูกสำรองไว้ข้างกันก่อนแก้"
            size: 11
            color: QL.text3
            Layout.fillWidth: true
        }
    }
}
