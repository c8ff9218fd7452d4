import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The page column's content: the update banner, the selected page with its
// header, and the footer every page shows.
ColumnLayout {
    id: body
    spacing: 16

    readonly property var heads: ({
        "edit": ["สั่งแก้ด้วย AI", "พิมพ์คำสั่ง แล้ว AI ส่งงานแก้เข้าเป็นข้อเสนอในแอป"],
        "templates": ["Template", "แต่งโปรเจกต์ที่เลือกตามแบบ หรือให้ Claude Code ออกแบบแบบใหม่"],
        "layouts": ["ชุดการจัดวาง", "โลโก้ พาดหัว ซับ คำเด่น รูปสินค้า อยู่ตรงไหนของจอ"],
        "phone": ["iPhone / iPad", "จับคู่และทดสอบการเชื่อมกับแอป Quillora"],
        "computer": ["AI บนคอม", "ให้คอมเครื่องนี้คิดงาน AI แทนคีย์ API ในมือถือ"],
        "programs": ["โปรแกรม AI", "สั่งงานแอปจากช่องแชทของโปรแกรม AI บนคอมเครื่องนี้"],
        "update": ["อัปเดต", "รุ่นของ Quillora Link บนคอมเครื่องนี้"]
    })
    readonly property var head: heads[App.page]
    readonly property var pages: ({
        "projects": projectsPage, "edit": editCard, "templates": templatesCard, "layouts": layoutsCard,
        "phone": phoneCard, "computer": computerCard, "programs": programsCard, "update": updateCard
    })
    readonly property bool showsPicked: App.page === "templates" || App.page === "layouts"

    Banner {
        objectName: "updateBanner"
        visible: App.bannerText !== ""
        symbol: "arrow.down.circle.fill"
        text: App.bannerText
        lines: 2
        QLPrimary { objectName: "bannerDownload"; text: "ดาวน์โหลด"; onClicked: App.download() }
        QLQuiet { objectName: "bannerLater"; text: "ไว้ทีหลัง"; onClicked: App.setUpdateAside() }
    }

    PageHead {
        objectName: "pageHead"
        visible: body.head !== undefined
        title: body.head ? body.head[0] : ""
        subtitle: body.head ? body.head[1] : ""
    }
    PickedLine { visible: body.showsPicked }

    Loader {
        objectName: "pageContent"
        Layout.fillWidth: true
        sourceComponent: body.pages[App.page]
    }

    Txt {
        objectName: "footer"
        text: "ทุกงานแก้เข้าเป็นข้อเสนอ · คลิปไม่ออกจาก iPhone / iPad · ไม่มีข้อมูลผ่านเซิร์ฟเวอร์ของ Quillora"
        size: 11
        color: QL.text3
        topPadding: 4
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }

    Component { id: projectsPage; ProjectsPage {} }
    Component { id: editCard; EditCard {} }
    Component { id: templatesCard; TemplatesCard {} }
    Component { id: layoutsCard; LayoutsCard {} }
    Component { id: phoneCard; PhoneCard {} }
    Component { id: computerCard; ComputerCard {} }
    Component { id: programsCard; ProgramsCard {} }
    Component { id: updateCard; UpdateCard {} }
}
