import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The phone's layout sets: apply one to the picked project, open one in the
// editor or start a new one, the colours of the previews, and the note of the
// last layout action.
Card {
    id: card
    objectName: "layoutsCard"
    symbol: "rectangle.3.group"
    title: "ชุดการจัดวาง"
    tag: "รุ่นทดลอง"

    readonly property bool canAct: App.s.busy === undefined && App.s.pairs.length > 0
    readonly property var openId: App.s.layoutForm !== undefined ? App.s.layoutForm.id : undefined

    Txt {
        objectName: "layoutsAbout"
        text: "ชุดการจัดวางที่บันทึกไว้ในแอป (โลโก้ พาดหัว ซับ คำเด่น รูปสินค้า) · กด ใช้ชุดนี้ เพื่อจัดวางโปรเจกต์ที่เลือกไว้ · กด แก้ หรือ สร้างชุดใหม่ เพื่อจัดจากคอมเครื่องนี้ (รูปโลโก้ รูปสินค้า และแบบซับ เลือกในแอปบนมือถือ) · ภาพเล็กบอกว่าแต่ละอย่างอยู่ตรงไหนของจอ"
        size: 12
        color: QL.text2
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Txt {
        objectName: "layoutsEmpty"
        visible: App.s.layouts.length === 0
        text: App.s.reachable ? "ยังไม่มีชุดการจัดวางในแอป · กด สร้างชุดใหม่ ด้านล่าง หรือสร้างในแอปบนมือถือ"
                              : "ต่อกับแอปได้แล้วรายการจะขึ้นที่นี่"
        size: 12
        color: QL.text3
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Repeater {
        model: App.s.layouts

        Rectangle {
            id: row
            required property var modelData
            readonly property var item: modelData
            readonly property string stamp: item.preview !== undefined ? StageRules.previewStamp(item.preview) : ""
            objectName: "layoutRow-" + item.id
            Layout.fillWidth: true
            implicitHeight: line.implicitHeight + 16
            radius: 8
            color: QL.raised
            border.width: 1
            border.color: card.openId !== undefined && card.openId === item.id ? QL.tint : "transparent"

            RowLayout {
                id: line
                x: 10
                y: 8
                width: row.width - 20
                spacing: 12

                Image {
                    id: preview
                    objectName: "layoutPreview"
                    // Nothing at all, not even an empty frame, without a
                    // preview that decodes.
                    visible: status === Image.Ready
                    source: row.stamp === "" ? ""
                        : "image://layout/" + encodeURIComponent(row.item.id) + "?v=" + row.stamp
                          + "&r=" + 6 * Screen.devicePixelRatio
                    sourceSize: Qt.size(63 * Screen.devicePixelRatio, 112 * Screen.devicePixelRatio)
                    fillMode: Image.Stretch
                    smooth: true
                    Layout.preferredWidth: 63
                    Layout.preferredHeight: 112
                    Accessible.ignored: true
                }
                ColumnLayout {
                    spacing: 5
                    Layout.fillWidth: true
                    Txt {
                        objectName: "layoutRowName"
                        text: row.item.name
                        size: 13
                        weight: "semibold"
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    FlowChips {
                        objectName: "layoutParts"
                        chips: row.item.parts
                    }
                }
                QLQuiet {
                    objectName: "editLayout-" + row.item.id
                    text: "แก้"
                    enabled: card.canAct
                    onClicked: App.editLayout(row.item.id)
                }
                QLQuiet {
                    objectName: "applyLayout-" + row.item.id
                    text: "ใช้ชุดนี้"
                    enabled: card.canAct
                    onClicked: App.applyLayout(row.item.id)
                }
            }
        }
    }

    QLQuiet {
        objectName: "newLayout"
        visible: App.s.layoutForm === undefined
        text: "สร้างชุดใหม่"
        enabled: card.canAct
        onClicked: App.editLayout(undefined)
    }
    // Made afresh each time a form opens, so no part starts selected.
    Loader {
        objectName: "layoutEditor"
        active: App.s.layoutForm !== undefined
        visible: active
        Layout.fillWidth: true
        sourceComponent: LayoutFormView {}
    }

    RowLayout {
        objectName: "layoutsLegend"
        visible: App.s.layouts.length > 0
        spacing: 10
        Layout.alignment: Qt.AlignLeft
        Legend { swatch: StageRules.partColor("logo"); label: "โลโก้" }
        Legend { swatch: StageRules.partColor("headline"); label: "พาดหัว" }
        Legend { swatch: StageRules.partColor("captions"); label: "ซับ" }
        Legend { swatch: StageRules.partColor("keyword"); label: "คำเด่น" }
        Legend { swatch: Qt.rgba(1, 1, 1, 0.85); label: "รูปสินค้า (กรอบขาว)" }
    }

    SelectableText {
        objectName: "layoutNote"
        visible: App.s.layoutNote !== undefined
        text: App.s.layoutNote ?? ""
        size: 12.5
        color: App.s.layoutOK ? QL.ok : QL.warn
        Layout.fillWidth: true
    }
}
