import QtQuick
import QtQuick.Layouts
import Quillora.Link

// This build, a newer release, and the check.
ColumnLayout {
    id: updates
    readonly property var release: App.s.update

    Card {
        objectName: "updateCard"
        symbol: "arrow.down.circle"
        title: "Quillora Link"
        done: updates.release === undefined

        SelectableText {
            objectName: "versionLine"
            text: App.versionLine
            size: 12.5
            Layout.fillWidth: true
        }

        Txt {
            objectName: "newRelease"
            visible: updates.release !== undefined
            text: !updates.release ? ""
                : "มีรุ่นใหม่ " + updates.release.version + (updates.release.notes !== "" ? "\n" + updates.release.notes : "")
            size: 13
            weight: "medium"
            color: QL.warn
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Txt {
            objectName: "howToUpdate"
            visible: updates.release !== undefined
            text: "กดดาวน์โหลด แล้วติดตั้งแพ็กเกจที่ได้แทนรุ่นเดิม · ปิด Quillora Link ก่อนติดตั้ง"
            size: 11
            color: QL.text3
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            QLPrimary {
                objectName: "downloadButton"
                visible: updates.release !== undefined
                text: "ดาวน์โหลดรุ่นใหม่"
                onClicked: App.download()
            }
            QLQuiet { objectName: "checkNow"; text: "เช็คตอนนี้"; onClicked: App.checkUpdate() }
            Txt {
                objectName: "updateNote"
                visible: App.s.updateNote !== undefined
                text: App.s.updateNote !== undefined ? App.s.updateNote : ""
                size: 12.5
                color: QL.text2
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            // Keeps the buttons at the start when there is no note.
            Item { visible: App.s.updateNote === undefined; Layout.fillWidth: true }
        }

        Txt {
            objectName: "privacyLine"
            text: "แอปถาม " + App.siteHost + " วันละครั้งว่ามีรุ่นใหม่ไหม · ไม่ส่งข้อมูลของคอมเครื่องนี้ · แอป Quillora บน iPhone / iPad อัปเดตผ่าน App Store"
            size: 11
            color: QL.text3
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
