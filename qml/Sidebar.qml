import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The brand, the four work pages, the connection pages and the build line.
ColumnLayout {
    spacing: 4

    RowLayout {
        spacing: 10
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.topMargin: 26
        Layout.bottomMargin: 18
        Image {
            objectName: "appIcon"
            source: "icons/quillora-icon.png"
            visible: status === Image.Ready
            sourceSize: Qt.size(36 * Screen.devicePixelRatio, 36 * Screen.devicePixelRatio)
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            Accessible.ignored: true
        }
        ColumnLayout {
            spacing: 1
            RowLayout {
                spacing: 5
                Txt { objectName: "wordmark"; text: "quillora"; size: 19; weight: "heavy" }
                Txt { text: "Link"; size: 19; color: QL.accentInk }
            }
            Txt { text: "สั่งงานแอปบนมือถือจากคอม"; size: 10.5; color: QL.text3 }
        }
    }

    NavRow {
        page: "projects"; symbol: "square.grid.2x2"; text: "โปรเจกต์"
        badge: App.s.projects.length > 0 ? String(App.s.projects.length) : ""
    }
    NavRow {
        page: "edit"; symbol: "wand.and.stars"; text: "สั่งแก้ด้วย AI"
        badge: App.s.waiting.length > 0 ? String(App.s.waiting.length) : ""
    }
    NavRow { page: "templates"; symbol: "square.stack.3d.up"; text: "Template" }
    NavRow { page: "layouts"; symbol: "rectangle.3.group"; text: "ชุดการจัดวาง" }

    Item { Layout.fillHeight: true; Layout.minimumHeight: 12 }

    Txt {
        text: "การเชื่อมต่อ"
        size: 11
        weight: "medium"
        color: QL.text3
        leftPadding: 10
        rightPadding: 10
        bottomPadding: 2
    }
    NavRow {
        page: "phone"; symbol: "iphone"; text: "iPhone / iPad"
        dot: App.linked ? QL.ok : QL.warn
    }
    NavRow {
        page: "computer"; symbol: "desktopcomputer"; text: "AI บนคอม"
        dot: App.computerReady ? QL.ok : QL.warn
    }
    NavRow {
        page: "programs"; symbol: "bubble.left.and.text.bubble.right"; text: "โปรแกรม AI"
        dot: App.programsInstalled ? QL.ok : QL.text3
    }
    NavRow {
        page: "update"; symbol: "arrow.down.circle"; text: "อัปเดต"
        dot: App.s.update !== undefined ? QL.warn : undefined
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: 1
        color: QL.strokeHi
    }
    SelectableText {
        objectName: "buildLine"
        text: App.buildLine
        size: 9.5
        color: QL.text3
        wrapMode: TextEdit.NoWrap
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.bottomMargin: 14
        Layout.fillWidth: true
        clip: true
    }
}
