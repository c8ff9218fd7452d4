import QtQuick
import QtQuick.Layouts
import Quillora.Link

// The MCP entry in each AI program.
ColumnLayout {
}
