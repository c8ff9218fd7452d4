import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The compute worker: switch, status and its newest log lines.
ColumnLayout {
    Card {
        objectName: "computerCard"
        symbol: "desktopcomputer"
        title: "AI บนคอมเครื่องนี้ (แผนรายเดือน)"
        done: App.computerReady

        Switch {
            id: workerSwitch
            objectName: "workerSwitch"
            text: "ให้คอมเครื่องนี้คิดงาน AI ด้วย Claude Code"
            Accessible.description: App.worker.status
            // Shows the worker's own state: a switch-on without Claude Code
            // stays off.
            checked: App.worker.isOn
            onToggled: App.setWorkerOn(checked)
            padding: 0
            spacing: 12
            leftPadding: 0
            rightPadding: indicator.width + spacing
            Layout.fillWidth: true

            indicator: Rectangle {
                x: workerSwitch.width - width
                y: (workerSwitch.height - height) / 2
                implicitWidth: 36
                implicitHeight: 20
                radius: height / 2
                color: workerSwitch.checked ? QL.tint : QL.raisedHi
                border.color: workerSwitch.visualFocus ? QL.accentInk : QL.strokeHi
                border.width: workerSwitch.visualFocus ? 2 : 1
                Rectangle {
                    x: workerSwitch.checked ? parent.width - width - 2 : 2
                    y: 2
                    width: parent.height - 4
                    height: width
                    radius: width / 2
                    color: "white"
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
            contentItem: ColumnLayout {
                spacing: 2
                Text {
                    text: workerSwitch.text
                    font: QL.font(13, "medium")
                    color: QL.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Txt {
                    objectName: "workerStatus"
                    text: App.worker.status
                    size: 11
                    color: App.worker.status.startsWith("พร้อม") ? QL.ok : QL.text3
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        Txt {
            text: "เปิด = หน้า สั่งแก้ด้วย AI และปุ่ม AI ในแอปบน iPhone / iPad (เมื่อเปิด ใช้ AI บนคอมแทนคีย์ API ในแอป) ใช้แผนรายเดือนที่ล็อกอินไว้ใน Claude Code · ปิด = ใช้คีย์ API ในมือถือ · เปิดหน้าต่างนี้ค้างไว้ระหว่างใช้"
            size: 11
            color: QL.text3
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Rectangle {
            visible: App.worker.log.length > 0
            radius: 8
            color: QL.base
            implicitHeight: workerLog.implicitHeight
            Layout.fillWidth: true
            SelectableText {
                id: workerLog
                objectName: "workerLog"
                width: parent.width
                padding: 8
                // The log keeps the newest line first.
                text: App.worker.log.slice(0, 6).join("\n")
                font: QL.mono(11)
                color: QL.text2
            }
        }
    }
}
