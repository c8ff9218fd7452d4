import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// Editing by typed commands, and the proposals that wait. Every button starts
// one model action; the model's busy text disables them while one runs.
Card {
    id: card
    objectName: "editCard"
    symbol: "wand.and.stars"
    title: "สั่งงานจากคอม"
    tag: "รุ่นทดลอง"

    readonly property bool idle: App.s.busy === undefined

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        ProjectPicker {
            objectName: "projectPicker"
            Layout.fillWidth: true
        }
        QLQuiet {
            objectName: "editReload"
            text: "โหลดใหม่"
            enabled: App.canReload
            onClicked: App.reload()
        }
    }

    Txt {
        objectName: "trustNote"
        text: App.s.trusted
              ? "● = เปิดอยู่บนจอมือถือ · คอมเครื่องนี้ได้รับความไว้ใจในแอป เลือกโปรเจกต์อื่นแล้วสั่งได้เลย ไม่ต้องกดบนมือถือ"
              : "● = เปิดอยู่บนจอมือถือ · เลือกโปรเจกต์อื่นแล้วสั่ง มือถือจะถามอนุญาตก่อนเปิด (ไม่อยากให้ถาม: ในแอป ฉัน › เชื่อมกับคอม › เปิด ไว้ใจคอมเครื่องนี้)"
        size: 11
        color: QL.text3
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    CommandEditor {}

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Txt {
            text: "AI ที่คิด"
            size: 12.5
            weight: "medium"
            color: QL.text2
        }
        AiSourcePicker {
            Layout.fillWidth: true
            Layout.preferredWidth: 320
        }
        Item { Layout.fillWidth: true }
    }

    Txt {
        objectName: "aiLine"
        text: App.aiLine
        size: 11
        color: App.aiWarn ? QL.warn : QL.text3
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    QLCheck {
        objectName: "mayCutCheck"
        text: "อนุญาตให้เปลี่ยนการตัด"
        detail: "เปิด = AI ตัดออก ย้าย ลบ เพิ่ม หรือยืดหดช็อตได้ · ปิด = แอปดูจากคำสั่งเอง ถ้าไม่ใช่เรื่องการตัด AI จะแต่งอย่างเดียว"
        weight: "medium"
        checked: App.s.mayCut
        onToggled: App.s.mayCut = checked
        Layout.fillWidth: true
    }

    QLCheck {
        objectName: "copyFirstCheck"
        text: "ทำสำเนาก่อนแก้"
        detail: "เปิด = มือถือทำสำเนาโปรเจกต์ เปิดสำเนา แล้ว AI แก้ในสำเนา ต้นฉบับไม่ถูกแตะ"
        weight: "medium"
        checked: App.s.copyFirst
        onToggled: App.s.copyFirst = checked
        Layout.fillWidth: true
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        QLPrimary {
            id: sendButton
            objectName: "sendButton"
            text: "สั่งแก้"
            enabled: App.canSend
            onClicked: App.send()
        }
        Txt {
            objectName: "sendHint"
            text: "Ctrl+↩"
            size: 11
            color: QL.text3
        }
        BusyNote { Layout.fillWidth: true }
        Item { Layout.fillWidth: true; visible: card.idle }
    }
    // Window-wide, so it also sends while the editor has the keys; the text
    // editor leaves Ctrl+Return to shortcuts.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: sendButton.enabled
        onActivated: App.send()
    }

    Rectangle {
        objectName: "answerBox"
        visible: App.s.boxNote !== undefined
        Layout.fillWidth: true
        implicitHeight: answer.implicitHeight + 24
        radius: 10
        color: QL.raised
        ColumnLayout {
            id: answer
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 6
            RowLayout {
                id: thinker
                objectName: "thoughtBy"
                readonly property string text: App.s.thoughtBy !== undefined ? App.s.thoughtBy : ""
                readonly property bool onComputer: text.includes("แผนรายเดือน")
                readonly property color tone: onComputer ? QL.ok : QL.warn
                visible: App.s.thoughtBy !== undefined && App.s.boxOK
                spacing: 5
                Layout.fillWidth: true
                Symbol {
                    objectName: "thoughtBySymbol"
                    name: thinker.onComputer ? "desktopcomputer" : "key"
                    size: 11.5
                    color: thinker.tone
                }
                Txt {
                    objectName: "thoughtByText"
                    text: thinker.text
                    size: 11.5
                    weight: "semibold"
                    color: thinker.tone
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            SelectableText {
                objectName: "boxNote"
                text: App.s.boxNote !== undefined ? App.s.boxNote : ""
                size: 13
                color: App.s.boxOK ? QL.text : QL.warn
                Layout.fillWidth: true
            }
        }
    }

    RowLayout {
        visible: App.s.waiting.length > 0
        enabled: card.idle
        spacing: 8
        Layout.fillWidth: true
        Txt {
            objectName: "waitingHeader"
            text: "ข้อเสนอที่รออยู่ " + App.s.waiting.length + " รายการ"
            size: 13
            weight: "semibold"
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        QLQuiet {
            objectName: "acceptAll"
            text: "รับทั้งหมด"
            onClicked: App.resolveAll(true)
        }
        QLQuiet {
            objectName: "rejectAll"
            text: "ไม่เอาทั้งหมด"
            danger: true
            onClicked: App.resolveAll(false)
        }
    }
    Repeater {
        model: App.s.waiting
        ProposalRow {}
    }
    Txt {
        objectName: "waitingFootnote"
        visible: App.s.waiting.length > 0
        text: "รับแล้วงานเปลี่ยนในแอปทันที (กดย้อนกลับในแอปได้) · ผลลัพธ์ดูที่จอมือถือ"
        size: 11
        color: QL.text3
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
