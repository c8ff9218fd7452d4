import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The layout editor: the open form's stage and one row of controls per part,
// the headline's look and entrance, and storing the set in the phone app.
// Every control writes the form only on the user's own input, so showing a
// value a control cannot hold (out of its range, or no such choice) never
// changes the form.
Rectangle {
    id: view
    objectName: "layoutForm"

    // The selected part's id; lives as long as this view.
    property var picked: undefined

    readonly property var blank: ({ parts: [], looks: [], moves: [], name: "", text: "", look: "", move: "",
                                    mode: "", seconds: 0, saved: false })
    readonly property var form: App.s.layoutForm ?? blank
    readonly property bool saved: form.saved === true

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    implicitWidth: column.implicitWidth + 24
    radius: 10
    color: QL.alpha(QL.base, 0.6)
    border.color: QL.strokeHi
    border.width: 1

    // A one-line text input in the editor's look; its name for screen
    // readers is its placeholder.
    component FormField: TextField {
        id: field
        font: QL.font(13)
        color: QL.text
        placeholderTextColor: QL.text3
        selectionColor: QL.alpha(QL.accent, 0.6)
        selectedTextColor: "white"
        leftPadding: 10
        rightPadding: 10
        topPadding: 0
        bottomPadding: 0
        implicitHeight: 30
        verticalAlignment: TextInput.AlignVCenter
        Accessible.name: placeholderText
        background: Rectangle {
            radius: 8
            color: QL.base
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? QL.accentInk : QL.strokeHi
        }
    }

    // One labelled slider of a part: the bound value, its range, and the
    // value as a percent. Writes the part's field when moved.
    component SliderRow: RowLayout {
        id: sliderRow
        property string label
        property string partId
        property int partIndex
        property string field
        property real value
        property real from
        property real to
        spacing: 8
        Layout.fillWidth: true

        Txt {
            text: sliderRow.label
            size: 11.5
            color: QL.text2
            Layout.preferredWidth: 62
            Layout.maximumWidth: 62
            elide: Text.ElideRight
        }
        Slider {
            id: slider
            objectName: "slider-" + sliderRow.partId + "-" + sliderRow.field
            from: sliderRow.from
            to: sliderRow.to
            value: sliderRow.value
            stepSize: 0
            focusPolicy: Qt.StrongFocus
            Accessible.name: sliderRow.label
            Layout.fillWidth: true
            implicitHeight: 20
            padding: 0
            onMoved: App.s.setLayoutPartField(sliderRow.partIndex, sliderRow.field, value)
            background: Rectangle {
                x: slider.leftPadding
                y: (slider.height - height) / 2
                width: slider.availableWidth
                height: 4
                radius: 2
                color: QL.raisedHi
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: QL.tint
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: (slider.height - height) / 2
                width: 14
                height: 14
                radius: 7
                color: slider.pressed ? QL.text : "white"
                border.width: slider.visualFocus ? 2 : 0
                border.color: QL.accentInk
            }
        }
        Txt {
            objectName: "readout-" + sliderRow.partId + "-" + sliderRow.field
            text: StageRules.percent(sliderRow.value)
            font: QL.mono(11)
            color: QL.text3
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 40
        }
    }

    // The headline's look or entrance: a label and a menu of the form's
    // choices by name; writes the chosen id when the user picks one.
    component Picker: RowLayout {
        id: picker
        property string label
        property string name
        property string field
        property var options: []
        property string current
        spacing: 6

        Txt { text: picker.label; size: 12 }
        ComboBox {
            id: combo
            objectName: picker.name
            model: picker.options
            textRole: "name"
            valueRole: "id"
            currentIndex: picker.options.findIndex(option => option.id === picker.current)
            font: QL.font(12)
            focusPolicy: Qt.StrongFocus
            Accessible.name: picker.label
            Layout.fillWidth: true
            implicitHeight: 26
            onActivated: index => App.s.setLayoutField(picker.field, picker.options[index].id)
        }
    }

    // The headline's own controls: its text, look, entrance, and how long
    // it shows.
    Component {
        id: headlineControls
        ColumnLayout {
            spacing: 6

            FormField {
                objectName: "headlineText"
                placeholderText: "คำพาดหัว · เว้นว่าง = ให้ AI หรือ Template เขียนให้"
                text: view.form.text
                onTextEdited: App.s.setLayoutField("text", text)
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Picker {
                    label: "แบบ"
                    name: "lookPicker"
                    field: "look"
                    options: view.form.looks
                    current: view.form.look
                    Layout.fillWidth: true
                    Layout.maximumWidth: 210
                }
                Picker {
                    label: "ท่าเข้า"
                    name: "movePicker"
                    field: "move"
                    options: view.form.moves
                    current: view.form.move
                    Layout.fillWidth: true
                    Layout.maximumWidth: 190
                }
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                RowLayout {
                    spacing: 6
                    Layout.maximumWidth: 250
                    Txt { text: "อยู่"; size: 12 }
                    Repeater {
                        model: [{ label: "ตลอดคลิป", value: "whole" },
                                { label: "เฉพาะช่วงเปิด", value: "opening" }]
                        AbstractButton {
                            id: segment
                            required property var modelData
                            readonly property bool on: view.form.mode === modelData.value
                            objectName: "mode-" + modelData.value
                            text: modelData.label
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            Accessible.checked: on
                            implicitHeight: 24
                            leftPadding: 10
                            rightPadding: 10
                            onClicked: App.s.setLayoutField("mode", modelData.value)
                            contentItem: Text {
                                text: segment.text
                                font: QL.font(12, segment.on ? "semibold" : "regular")
                                color: segment.on ? "white" : QL.text2
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            background: Rectangle {
                                radius: 6
                                color: segment.on ? QL.tint : QL.raisedHi
                                border.width: segment.visualFocus ? 2 : 0
                                border.color: QL.accentInk
                            }
                        }
                    }
                }
                SpinBox {
                    id: stepper
                    objectName: "secondsStepper"
                    readonly property string label: StageRules.whole(view.form.seconds) + " วิ"
                    visible: view.form.mode === "opening"
                    from: 1
                    to: 30
                    stepSize: 1
                    value: StageRules.within(view.form.seconds, from, to)
                    editable: false
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: label
                    font: QL.font(12)
                    implicitHeight: 24
                    implicitWidth: 104
                    leftPadding: 26
                    rightPadding: 26
                    topPadding: 0
                    bottomPadding: 0
                    onValueModified: App.s.setLayoutField("seconds", value)
                    contentItem: Text {
                        objectName: "secondsLabel"
                        text: stepper.label
                        font: stepper.font
                        color: QL.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                    }
                    down.indicator: Rectangle {
                        x: 0
                        height: stepper.height
                        width: 24
                        radius: 6
                        color: stepper.down.pressed ? QL.strokeHi : QL.raisedHi
                        opacity: stepper.value > stepper.from ? 1 : 0.4
                        Text {
                            anchors.centerIn: parent
                            text: "−"
                            font: QL.font(13, "bold")
                            color: QL.text
                        }
                    }
                    up.indicator: Rectangle {
                        x: stepper.width - width
                        height: stepper.height
                        width: 24
                        radius: 6
                        color: stepper.up.pressed ? QL.strokeHi : QL.raisedHi
                        opacity: stepper.value < stepper.to ? 1 : 0.4
                        Text {
                            anchors.centerIn: parent
                            text: "+"
                            font: QL.font(13, "bold")
                            color: QL.text
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: QL.raised
                        border.width: stepper.visualFocus ? 2 : 0
                        border.color: QL.accentInk
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: view.width - 24
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Txt {
                objectName: "layoutFormTitle"
                text: view.saved ? "แก้ชุดการจัดวาง" : "ชุดใหม่ (ยังไม่ได้บันทึกเข้าแอป)"
                size: 13
                weight: "semibold"
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            QLQuiet {
                objectName: "closeLayout"
                text: "ปิด"
                onClicked: App.s.closeLayoutForm()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            ColumnLayout {
                spacing: 6
                Layout.alignment: Qt.AlignTop
                LayoutStage {
                    width: 171
                    parts: view.form.parts
                    picked: view.picked
                    onPick: id => view.picked = id
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 171
                    Layout.preferredHeight: height
                }
                Txt {
                    text: "ลากแต่ละชิ้นบนภาพเพื่อย้าย"
                    size: 10.5
                    color: QL.text3
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            ColumnLayout {
                spacing: 10
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Txt { text: "ชื่อชุด"; size: 12; color: QL.text2; Layout.preferredWidth: 62 }
                    FormField {
                        objectName: "layoutName"
                        placeholderText: "ชื่อชุด"
                        text: view.form.name
                        onTextEdited: App.s.setLayoutField("name", text)
                        Layout.fillWidth: true
                    }
                }

                // By count: see the stage.
                Repeater {
                    model: view.form.parts.length

                    Rectangle {
                        id: row
                        required property int index
                        readonly property var part: view.form.parts[index] ?? ({})
                        readonly property bool on: part.on === true
                        readonly property var range: StageRules.scaleRange(part.min ?? 0, part.max ?? 0)

                        objectName: "partRow-" + part.id
                        Layout.fillWidth: true
                        implicitHeight: rows.implicitHeight + 16
                        radius: 8
                        color: QL.raised
                        border.width: 1
                        border.color: on && view.picked === part.id ? QL.alpha(QL.tint, 0.7) : "transparent"

                        // Under the controls: a click on the row's free space
                        // selects its part.
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.picked = row.part.id
                        }

                        ColumnLayout {
                            id: rows
                            x: 10
                            y: 8
                            width: row.width - 20
                            spacing: 6

                            Switch {
                                id: toggle
                                objectName: "partSwitch-" + row.part.id
                                text: row.part.label ?? ""
                                checked: row.on
                                focusPolicy: Qt.StrongFocus
                                spacing: 6
                                padding: 0
                                onToggled: App.s.setLayoutPartField(row.index, "on", checked)
                                indicator: Rectangle {
                                    x: toggle.leftPadding
                                    y: (toggle.height - height) / 2
                                    implicitWidth: 28
                                    implicitHeight: 16
                                    radius: 8
                                    color: toggle.checked ? QL.tint : QL.raisedHi
                                    border.width: toggle.visualFocus ? 2 : 0
                                    border.color: QL.accentInk
                                    Rectangle {
                                        x: toggle.checked ? parent.width - width - 2 : 2
                                        y: 2
                                        width: 12
                                        height: 12
                                        radius: 6
                                        color: "white"
                                    }
                                }
                                contentItem: Row {
                                    leftPadding: toggle.indicator.width + toggle.spacing
                                    spacing: 6
                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 12
                                        height: 6
                                        radius: 2
                                        color: StageRules.partColor(row.part.id ?? "")
                                    }
                                    Text {
                                        text: toggle.text
                                        font: QL.font(13, "medium")
                                        color: QL.text
                                        textFormat: Text.PlainText
                                    }
                                }
                            }

                            SliderRow {
                                visible: row.on && row.part.movable === true
                                label: "ซ้าย–ขวา"
                                partId: row.part.id ?? ""
                                partIndex: row.index
                                field: "x"
                                value: row.part.x ?? 0
                                from: StageRules.nearestEdge
                                to: StageRules.farthestEdge
                            }
                            SliderRow {
                                visible: row.on && row.part.movable === true
                                label: "บน–ล่าง"
                                partId: row.part.id ?? ""
                                partIndex: row.index
                                field: "y"
                                value: row.part.y ?? 0
                                from: StageRules.nearestEdge
                                to: StageRules.farthestEdge
                            }
                            SliderRow {
                                visible: row.on
                                label: "ขนาด"
                                partId: row.part.id ?? ""
                                partIndex: row.index
                                field: "scale"
                                value: row.part.scale ?? 0
                                from: row.range.from
                                to: row.range.to
                            }

                            // Built for the headline alone, while it is on.
                            Loader {
                                objectName: "headlineControls"
                                active: row.on && row.part.id === "headline"
                                visible: active
                                Layout.fillWidth: true
                                sourceComponent: headlineControls
                            }

                            Txt {
                                objectName: "partNote"
                                visible: row.on && row.part.note !== undefined
                                text: row.part.note ?? ""
                                size: 11
                                color: QL.text3
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            QLPrimary {
                objectName: "saveLayout"
                text: view.saved ? "บันทึกเข้าแอป" : "สร้างชุดนี้ในแอป"
                enabled: App.canSaveLayout
                onClicked: App.saveLayout()
            }
            QLQuiet {
                objectName: "restoreLayout"
                text: "คืนค่าที่บันทึกไว้"
                visible: App.layoutUnsaved
                onClicked: App.s.restoreLayoutForm()
            }
            Txt {
                objectName: "unsavedWarning"
                text: "มีการแก้ที่ยังไม่ได้บันทึก"
                size: 11
                color: QL.warn
                visible: App.layoutUnsaved
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
    }
}
