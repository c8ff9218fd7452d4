import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The first page: link banners, the start cards and options, the projects.
ColumnLayout {
    id: page
    spacing: 16

    Banner {
        objectName: "notLinkedBanner"
        visible: !App.linked
        symbol: "wifi.slash"
        symbolColor: QL.warn
        text: App.s.pairs.length === 0
              ? "ยังไม่ได้จับคู่กับ iPhone / iPad"
              : "ต่อกับแอปไม่ได้ · เปิด Quillora บนมือถือค้างไว้ และอยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้"
        QLQuiet {
            objectName: "toPhonePage"
            text: "ไปที่การเชื่อมต่อ"
            onClicked: App.select("phone")
        }
    }

    Banner {
        objectName: "workBanner"
        visible: App.s.work !== undefined
        symbol: "hourglass"
        text: App.s.work !== undefined ? "มือถือกำลังทำงาน: " + App.s.work + " · ดูต่อที่จอมือถือ" : ""
    }

    PageHead {
        objectName: "projectsHead"
        title: "เริ่มงาน"
        subtitle: "เลือกโปรเจกต์ด้านล่าง แล้วเลือกวิธีตัด"
        oneLine: true
    }

    RowLayout {
        objectName: "startCards"
        Layout.fillWidth: true
        spacing: 14
        StartCard {
            mode: "one"
            symbol: "wand.and.stars"
            title: "AI ตัดให้ทั้งคลิป"
            detail: "ถอดเสียง วางแผน ตัดจริง ใส่ซับ แล้วเปิดผลให้แก้ต่อบนไทม์ไลน์"
        }
        StartCard {
            mode: "many"
            symbol: "square.3.layers.3d"
            title: "AI แตกเป็นหลายคลิป"
            detail: "คลิปยาว → คลิปสั้นหลายคลิป แต่ละคลิปจบในตัว หรือเรื่องเดียว → หลายเวอร์ชัน ได้เป็นโปรเจกต์ใหม่"
        }
        StartCard {
            mode: "manual"
            symbol: "hand.draw"
            title: "ตัดเอง"
            detail: "คลิปทั้งหมดกลับมาบนไทม์ไลน์ ตัดเองในแอป แล้วสั่งแก้ด้วย AI ทีละเรื่องได้"
        }
    }

    StartOptions { Layout.fillWidth: true }

    RowLayout {
        objectName: "recentRow"
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 10
        Txt {
            text: "ล่าสุด"
            size: 18
            weight: "bold"
            Layout.alignment: Qt.AlignBaseline
        }
        Txt {
            objectName: "projectCount"
            text: String(App.s.projects.length)
            size: 13
            color: QL.text3
            Layout.alignment: Qt.AlignBaseline
        }
        // Takes the free space and wraps on a narrow window.
        Txt {
            objectName: "trustLine"
            text: App.s.trusted ? "คอมเครื่องนี้ได้รับความไว้ใจในแอป เปิดโปรเจกต์อื่นได้เลย"
                                : "เลือกโปรเจกต์อื่นแล้วสั่ง มือถือจะถามอนุญาตก่อนเปิด"
            size: 11
            color: QL.text3
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBaseline
        }
        QLQuiet {
            objectName: "reloadButton"
            text: "โหลดใหม่"
            enabled: App.canReload
            onClicked: App.reload()
            Layout.alignment: Qt.AlignBaseline
        }
    }

    Txt {
        objectName: "projectsHint"
        text: "คลิปอยู่ในมือถือ: โปรเจกต์ใหม่และการเพิ่มคลิปทำในแอป แล้วมาสั่งตัดจากที่นี่ได้"
        size: 11
        color: QL.text3
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Txt {
        objectName: "emptyText"
        visible: App.rows.projects.count === 0
        text: App.s.reachable ? "ยังไม่มีโปรเจกต์ในแอป · สร้างในแอปบนมือถือก่อน"
                              : "ต่อกับแอปได้แล้วโปรเจกต์จะขึ้นที่นี่"
        size: 12.5
        color: QL.text3
        topPadding: 20
        bottomPadding: 20
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // Columns 150 to 200 wide, as many as fit; the page column scrolls, so
    // the grid is as tall as its rows.
    Grid {
        id: grid
        objectName: "tileGrid"
        visible: App.rows.projects.count > 0
        Layout.fillWidth: true
        readonly property int minColumn: 150
        readonly property int maxColumn: 200
        readonly property real available: page.width
        columns: Math.max(1, Math.floor((available + columnSpacing) / (minColumn + columnSpacing)))
        readonly property real columnWidth: Math.min(maxColumn, (available - columnSpacing * (columns - 1)) / columns)
        columnSpacing: 14
        rowSpacing: 16
        verticalItemAlignment: Grid.AlignTop

        Repeater {
            model: App.rows.projects
            ProjectTile {
                required property var model
                width: grid.columnWidth
                projectId: model.id
                name: model.name
                open: model.open
                length: model.length
                detail: model.detail
                poster: model.poster
            }
        }
    }
}
