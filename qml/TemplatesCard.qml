import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The templates of the gallery and the user's own, and new designs.
Card {
    id: card
    objectName: "templatesCard"
    symbol: "square.stack.3d.up"
    title: "Template"
    tag: "รุ่นทดลอง"

    readonly property var groups: App.s.templateGroups
    readonly property bool hasGallery: groups.length > 0
    readonly property var picked: App.pickedTemplate

    // The strip's chips: all groups first, each counting items hidden or not.
    readonly property var chipEntries: {
        let total = 0
        const out = []
        for (const group of groups) {
            total += group.items.length
            out.push({ title: group.name + " " + group.items.length, name: group.name })
        }
        out.unshift({ title: "ทั้งหมด " + total, name: undefined })
        return out
    }

    // The gallery as rows of the list: each shown group's name, then its
    // items two by two.
    readonly property var galleryRows: {
        const chosen = App.s.templateGroup
        const out = []
        for (const group of groups) {
            if (chosen !== undefined && group.name !== chosen) continue
            out.push({ heading: group.name, items: [] })
            for (let i = 0; i < group.items.length; i += 2)
                out.push({ heading: undefined, items: group.items.slice(i, i + 2) })
        }
        return out
    }

    Txt {
        objectName: "templatesIntro"
        text: "แตะแบบที่ชอบ แล้วกด ใช้ Template นี้ · แอปจะแต่งโปรเจกต์ที่เลือกไว้ตามแบบนั้น"
        size: 12
        color: QL.text2
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    ListView {
        id: chips
        objectName: "groupChips"
        visible: card.hasGallery
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Wheel and drag go to the page while the strip has nothing to scroll.
        interactive: contentWidth > width
        Layout.fillWidth: true
        Layout.preferredHeight: 26 + 4
        model: card.chipEntries
        delegate: Item {
            id: chipCell
            required property var modelData
            required property int index
            width: chip.implicitWidth
            height: ListView.view.height
            Chip {
                id: chip
                objectName: chipCell.modelData.name === undefined ? "groupChipAll"
                                                                   : "groupChip-" + chipCell.modelData.name
                y: 2
                text: chipCell.modelData.title
                on: App.s.templateGroup === chipCell.modelData.name
                onClicked: App.s.templateGroup = chipCell.modelData.name
            }
        }
    }

    ListView {
        id: gallery
        objectName: "gallery"
        visible: card.hasGallery
        spacing: 10
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(420, contentHeight)
        // Shown while there is more to scroll, so the cap does not hide
        // tiles; the rows then leave it room.
        ScrollBar.vertical: ScrollBar { id: galleryBar; policy: gallery.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        readonly property real rowWidth: width - (interactive ? galleryBar.width + 4 : 0)
        model: card.galleryRows
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            readonly property bool isHeading: modelData.heading !== undefined
            // The row's two cells, as tests look into the gallery.
            readonly property var cells: [first, second]
            width: gallery.rowWidth
            height: isHeading ? heading.implicitHeight : Math.max(first.implicitHeight, second.implicitHeight)

            Txt {
                id: heading
                objectName: "galleryGroup"
                visible: row.isHeading
                text: row.isHeading ? row.modelData.heading : ""
                size: 14
                weight: "semibold"
                topPadding: 2
                width: parent.width
                elide: Text.ElideRight
            }
            // Two columns of equal share, 10 apart.
            Loader {
                id: first
                active: !row.isHeading
                width: (row.width - 10) / 2
                height: row.height
                sourceComponent: TemplateTile { item: row.modelData.items[0] }
            }
            Loader {
                id: second
                active: !row.isHeading && row.modelData.items.length > 1
                x: first.width + 10
                width: first.width
                height: row.height
                sourceComponent: TemplateTile { item: row.modelData.items[1] }
            }
        }
    }

    RowLayout {
        objectName: "pickedBar"
        visible: card.hasGallery && card.picked !== undefined
        spacing: 10
        Layout.fillWidth: true
        QLPrimary {
            objectName: "applyTemplate"
            text: "ใช้ Template นี้"
            enabled: App.canApplyTemplate
            onClicked: App.applyTemplate()
        }
        QLQuiet {
            objectName: "baseTemplate"
            text: "ใช้เป็นต้นแบบของ Template ใหม่"
            onClicked: App.baseTemplate()
        }
        QLQuiet {
            objectName: "deleteTemplate"
            visible: App.pickedDeletable
            text: "ลบ"
            danger: true
            onClicked: App.deleteTemplate(card.picked.id)
        }
        Item { Layout.fillWidth: true }
    }

    Txt {
        objectName: "emptyGallery"
        visible: !card.hasGallery
        text: App.s.reachable ? "กำลังโหลด Template จากแอป…" : "ต่อกับแอปได้แล้วรายการ Template จะขึ้นที่นี่"
        size: 12
        color: QL.text3
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    SelectableText {
        objectName: "templateNote"
        visible: App.s.templateNote !== undefined
        text: visible ? App.s.templateNote : ""
        size: 12.5
        color: App.s.templateOK ? QL.ok : QL.warn
        Layout.fillWidth: true
    }

    Rectangle {
        objectName: "templatesDivider"
        color: QL.strokeHi
        implicitHeight: 1
        Layout.fillWidth: true
    }

    Txt {
        text: "สร้าง Template ของฉัน"
        size: 14
        weight: "semibold"
    }
    Txt {
        text: "อธิบาย Template ที่อยากได้ แล้ว Claude Code บนคอมเครื่องนี้จะออกแบบให้ตามแบบ Template ของแอป ส่งเข้ามือถือ และไปอยู่ในกลุ่ม ของฉัน"
        size: 12
        color: QL.text2
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Rectangle {
        objectName: "ideaFrame"
        radius: 10
        color: QL.base
        border.color: idea.activeFocus ? QL.accentInk : QL.strokeHi
        border.width: idea.activeFocus ? 2 : 1
        Layout.fillWidth: true
        // The editor grows with the text between the two heights, then
        // scrolls; the frame adds its padding.
        Layout.preferredHeight: Math.max(60, Math.min(110, idea.implicitHeight)) + 16

        ScrollView {
            id: ideaScroll
            anchors.fill: parent
            anchors.margins: 8
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth

            TextArea {
                id: idea
                objectName: "ideaEditor"
                readonly property string hint: "เช่น รีวิวสินค้า 30 วิ เปิดด้วยราคา ตัดเร็ว มีป้ายจุดเด่น 3 ข้อ จบด้วยชวนกดตะกร้า"
                text: App.s.templateIdea
                onTextChanged: if (text !== App.s.templateIdea) App.s.templateIdea = text
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font: QL.font(14)
                color: QL.text
                selectionColor: QL.alpha(QL.accent, 0.6)
                selectedTextColor: "white"
                selectByMouse: true
                // The text starts where the hint stands.
                leftPadding: 5
                rightPadding: 5
                topPadding: 8
                bottomPadding: 0
                background: null
                Accessible.name: hint
            }
        }

        Txt {
            objectName: "ideaPlaceholder"
            visible: App.s.templateIdea === ""
            text: idea.hint
            size: 14
            color: QL.text3
            elide: Text.ElideRight
            leftPadding: 13
            rightPadding: 13
            topPadding: 16
            bottomPadding: 16
            width: parent.width
            Accessible.ignored: true
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        QLPrimary {
            objectName: "makeTemplate"
            text: "สร้างและส่งเข้ามือถือ"
            enabled: App.canMakeTemplate
            onClicked: App.makeTemplate()
        }
        Txt {
            objectName: "claudeMissing"
            visible: App.worker.claude === ""
            text: "ต้องมี Claude Code ในคอมเครื่องนี้"
            size: 11
            color: QL.warn
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
