import QtQuick
import QtQuick.Controls.Basic
import Quillora.Link

// A phone-shaped 9:16 picture of one layout set: every part that is on as a
// box at its place and size, later parts over earlier ones. A press selects a
// part; pressing or dragging a movable part puts its centre at the pointer.
// Each box takes keyboard focus: Space selects it, the arrow keys move it
// (Shift for larger steps) within the same edges as a drag.
Rectangle {
    id: stage
    objectName: "layoutStage"

    // The open form's parts (maps of their fields) and the selected part's
    // id, undefined for none.
    property var parts: []
    property var picked: undefined
    // The user selected the part with this id.
    signal pick(string id)

    width: 171
    height: StageRules.heightFor(width)
    radius: 10
    color: QL.base
    border.color: QL.strokeHi
    border.width: 1
    clip: true

    // Writes go straight into the open form, x before y.
    function moveTo(index, point) {
        const part = parts[index]
        pick(part.id)
        if (!part.movable) return
        App.s.setLayoutPartField(index, "x", StageRules.clampPosition(point.x / width))
        App.s.setLayoutPartField(index, "y", StageRules.clampPosition(point.y / height))
    }

    function step(index, dx, dy) {
        const part = parts[index]
        pick(part.id)
        if (!part.movable) return
        if (dx !== 0) App.s.setLayoutPartField(index, "x", StageRules.clampPosition(part.x + dx))
        if (dy !== 0) App.s.setLayoutPartField(index, "y", StageRules.clampPosition(part.y + dy))
    }

    // By count, not by the list: each edit makes a new list, and the box
    // under a drag must outlive it.
    Repeater {
        model: stage.parts.length

        Control {
            id: box
            required property int index
            readonly property var part: stage.parts[index] ?? ({})
            readonly property bool product: part.id === "product"
            readonly property bool light: product || part.id === "logo"
            readonly property size boxSize: StageRules.box(part.id ?? "", part.scale ?? 0, stage.width)
            readonly property string tip: part.movable ? "ลากเพื่อย้าย " + part.label
                                                       : part.label + " แบบแบ่งจอบน ย้ายไม่ได้ ปรับได้แค่ขนาด"

            objectName: "stagePart-" + part.id
            visible: part.on === true
            width: boxSize.width
            height: boxSize.height
            x: part.x * stage.width - width / 2
            y: part.y * stage.height - height / 2
            leftPadding: 2
            rightPadding: 2
            topPadding: 0
            bottomPadding: 0
            focusPolicy: Qt.StrongFocus

            Accessible.role: Accessible.Button
            Accessible.name: part.label ?? ""
            Accessible.description: tip
            Accessible.onPressAction: stage.pick(part.id)

            ToolTip.visible: area.containsMouse && !area.pressed
            ToolTip.delay: 600
            ToolTip.text: tip

            background: Item {
                Rectangle {
                    anchors.fill: parent
                    radius: box.product ? 4 : 3
                    color: box.product ? Qt.rgba(1, 1, 1, 0.1)
                                       : QL.alpha(StageRules.partColor(box.part.id ?? ""),
                                                  box.part.id === "logo" ? 0.85 : 0.92)
                    border.width: box.product ? 1.5 : 0
                    border.color: Qt.rgba(1, 1, 1, 0.85)
                }
                Rectangle {
                    objectName: "ring"
                    anchors.centerIn: parent
                    width: parent.width + 6
                    height: parent.height + 6
                    radius: 4
                    color: "transparent"
                    border.width: 2
                    border.color: stage.picked === box.part.id ? QL.tint : "transparent"
                }
                Rectangle {
                    anchors.centerIn: parent
                    visible: box.visualFocus
                    width: parent.width + 12
                    height: parent.height + 12
                    radius: 6
                    color: "transparent"
                    border.width: 1
                    border.color: QL.accentInk
                }
            }
            contentItem: Text {
                objectName: "label"
                text: box.part.label ?? ""
                font: QL.font(8.5, "bold")
                fontSizeMode: Text.Fit
                minimumPointSize: 8.5 * 0.75 / 2
                maximumLineCount: 1
                // Still too long at the smallest size: cut, inside the box.
                elide: Text.ElideRight
                color: box.light ? "white" : "black"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
            }

            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                // The page scrolls: a drag on a box is the box's.
                preventStealing: true
                onPressed: mouse => {
                    box.forceActiveFocus()
                    stage.moveTo(box.index, mapToItem(stage, mouse.x, mouse.y))
                }
                onPositionChanged: mouse => {
                    if (pressed) stage.moveTo(box.index, mapToItem(stage, mouse.x, mouse.y))
                }
            }

            Keys.onPressed: event => {
                const by = event.modifiers & Qt.ShiftModifier ? 0.05 : 0.01
                const moves = {
                    [Qt.Key_Left]: [-by, 0], [Qt.Key_Right]: [by, 0],
                    [Qt.Key_Up]: [0, -by], [Qt.Key_Down]: [0, by]
                }
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    stage.pick(part.id)
                    event.accepted = true
                } else if (moves[event.key]) {
                    stage.step(index, moves[event.key][0], moves[event.key][1])
                    event.accepted = true
                }
            }
        }
    }
}
