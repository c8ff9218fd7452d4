import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillora.Link

// The options of the chosen start mode and the start button. Every control
// writes the model only on the user's input, so showing the card never
// changes a stored value.
Rectangle {
    id: card
    objectName: "startOptions"
    readonly property string mode: App.s.startMode
    readonly property var lengths: [
        { label: "30 วิ", value: "30 วิ" },
        { label: "60 วิ", value: "60 วิ" },
        { label: "90 วิ", value: "90 วิ" },
        { label: "ไม่จำกัด", value: "ไม่จำกัด" },
        { label: "ให้ AI เลือกตามประเด็น", value: "ai" }
    ]
    readonly property var splits: [
        { label: "ให้แอปเลือกจากคลิป", value: "auto" },
        { label: "แบ่งตามประเด็น", value: "topics" },
        { label: "หลายเวอร์ชันจากเรื่องเดียว", value: "versions" }
    ]

    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: QL.surface
    border.color: QL.alpha(QL.strokeHi, 0.7)
    border.width: 1

    component RowLabel: Txt {
        size: 12.5
        weight: "medium"
        color: QL.text2
        elide: Text.ElideRight
        Layout.preferredWidth: 74
        Layout.maximumWidth: 74
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        RowLayout {
            objectName: "lengthRow"
            visible: card.mode !== "manual"
            spacing: 6
            RowLabel { text: "ความยาว" }
            Repeater {
                model: card.lengths
                Chip {
                    required property var modelData
                    objectName: "lengthChip-" + modelData.value
                    visible: modelData.value !== "ai" || card.mode === "many"
                    text: modelData.label
                    on: App.s.startLength === modelData.value
                    onClicked: App.s.startLength = modelData.value
                }
            }
        }

        RowLayout {
            objectName: "countRow"
            visible: card.mode === "many"
            spacing: 10
            Layout.fillWidth: true
            RowLabel { text: "จำนวน" }
            SpinBox {
                id: stepper
                objectName: "countStepper"
                from: 2
                to: 20
                stepSize: 1
                editable: false
                value: App.s.startCount
                onValueModified: App.s.startCount = value
                textFromValue: (v, locale) => v + " คลิป"
                focusPolicy: Qt.StrongFocus
                Accessible.name: displayText
                spacing: 6
                leftPadding: 0
                rightPadding: 46
                topPadding: 0
                bottomPadding: 0
                implicitHeight: 26
                implicitWidth: leftPadding + rightPadding + countText.implicitWidth
                contentItem: Txt {
                    id: countText
                    text: stepper.displayText
                    size: 12.5
                    verticalAlignment: Text.AlignVCenter
                }
                down.indicator: Rectangle {
                    x: stepper.width - 40
                    y: (stepper.height - height) / 2
                    implicitWidth: 20
                    implicitHeight: 22
                    radius: 6
                    color: stepper.down.pressed ? QL.strokeHi : QL.raisedHi
                    opacity: stepper.value > stepper.from ? 1 : 0.4
                    Text {
                        anchors.centerIn: parent
                        text: "−"
                        font: QL.font(14, "semibold")
                        color: QL.text
                        Accessible.ignored: true
                    }
                }
                up.indicator: Rectangle {
                    x: stepper.width - 20
                    y: (stepper.height - height) / 2
                    implicitWidth: 20
                    implicitHeight: 22
                    radius: 6
                    color: stepper.up.pressed ? QL.strokeHi : QL.raisedHi
                    opacity: stepper.value < stepper.to ? 1 : 0.4
                    Text {
                        anchors.centerIn: parent
                        text: "+"
                        font: QL.font(14, "semibold")
                        color: QL.text
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    color: "transparent"
                    radius: 6
                    border.width: stepper.visualFocus ? 2 : 0
                    border.color: QL.accentInk
                }
            }
            Txt {
                text: "วิธีแบ่ง"
                size: 12.5
                weight: "medium"
                color: QL.text2
                Layout.leftMargin: 12
            }
            ComboBox {
                id: splitPicker
                objectName: "splitPicker"
                model: card.splits
                textRole: "label"
                valueRole: "value"
                currentIndex: card.splits.findIndex(s => s.value === App.s.startSplit)
                onActivated: App.s.startSplit = currentValue
                font: QL.font(12.5)
                focusPolicy: Qt.StrongFocus
                Accessible.name: displayText
                implicitHeight: 28
                Layout.fillWidth: true
                Layout.maximumWidth: 250
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            objectName: "aiRow"
            visible: card.mode !== "manual"
            spacing: 10
            Layout.fillWidth: true
            RowLabel { text: "AI ที่คิด" }
            // Its choices whole; the line beside it wraps into what is left.
            AiSourcePicker { Layout.minimumWidth: Math.min(implicitWidth, 320) }
            Txt {
                objectName: "aiLine"
                text: App.aiLine
                size: 11
                color: App.aiWarn ? QL.warn : QL.text3
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }

        RowLayout {
            objectName: "checkRow"
            spacing: 18
            Layout.fillWidth: true
            QLCheck {
                objectName: "captionsCheck"
                visible: card.mode !== "manual"
                text: "ใส่ซับให้ด้วย"
                checked: App.s.startCaptions
                onToggled: App.s.startCaptions = checked
            }
            QLCheck {
                objectName: "keepCheck"
                visible: card.mode !== "many"
                text: "เก็บอันเดิมไว้ (ทำในสำเนา ต้นฉบับไม่ถูกแตะ)"
                checked: App.s.startKeep
                onToggled: App.s.startKeep = checked
            }
            Item { Layout.fillWidth: true }
        }

        Txt {
            objectName: "modeLine"
            text: App.modeLine
            size: 11
            color: QL.text3
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            objectName: "startRow"
            spacing: 10
            Layout.fillWidth: true
            QLPrimary {
                objectName: "startButton"
                text: App.startLabel
                enabled: App.canStart
                onClicked: App.startJob()
            }
            Txt {
                objectName: "startProject"
                text: App.pickedListed ? "กับ \"" + App.pickedName + "\"" : "เลือกโปรเจกต์ด้านล่างก่อน"
                color: App.pickedListed ? QL.text2 : QL.warn
                size: 12.5
                maximumLineCount: 1
                elide: Text.ElideRight
                // Whole pixels: the layout rounds, and a rounded-down width
                // would cut a text that fits.
                Layout.preferredWidth: Math.ceil(implicitWidth)
            }
            BusyNote { Layout.fillWidth: true }
        }

        Rectangle {
            objectName: "startNoteBox"
            visible: App.s.startNote !== undefined
            Layout.fillWidth: true
            implicitHeight: note.implicitHeight + 24
            radius: 10
            color: QL.raised
            SelectableText {
                id: note
                objectName: "startNote"
                x: 12
                y: 12
                width: parent.width - 24
                text: App.s.startNote !== undefined ? App.s.startNote : ""
                size: 12.5
                color: App.s.startOK ? QL.text : QL.warn
            }
        }
    }
}
