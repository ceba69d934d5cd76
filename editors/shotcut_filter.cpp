#include "editors/shotcut_filter.h"

#include <stdexcept>
#include <vector>

#include "editors/editor_controls.h"
#include "resources/identity.h"

namespace trellisant::editors {

namespace {

const char* const kHeader =
    "// ZN Trellisant for Shotcut. Copyright (c) 2026, The ZN Trellisant developers.\n"
    "// BSD-3-Clause licence (LICENSE). Generated from the effect's parameter\n"
    "// declaration; do not edit.\n";

// A JavaScript string literal.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The QML id stem of the control at frei0r index i.
std::string Id(std::size_t i) { return "p" + std::to_string(i); }

std::string NumberRow(const EditorControl& c, std::size_t i) {
    const std::string id = Id(i);
    const std::string name = Quoted(c.param->name);
    const std::string factor = Number(c.factor);
    const std::string set =
        c.keyframed
            ? "updateFilter(" + name + ", value / " + factor + ", " + id + "Keys, getPosition())"
            : "if (!blockUpdate) filter.set(" + name + ", value / " + factor + ")";
    std::string qml =
        "        RowLayout {\n"
        "            Layout.fillWidth: true\n"
        "            Slider {\n"
        "                id: " +
        id +
        "Slider\n"
        "                Layout.fillWidth: true\n"
        "                from: " +
        Number(c.slider_min) +
        "\n"
        "                to: " +
        Number(c.slider_max) +
        "\n"
        "                onMoved: " +
        id +
        "Spin.value = value\n"
        "            }\n"
        "            Shotcut.DoubleSpinBox {\n"
        "                id: " +
        id +
        "Spin\n"
        "                Layout.minimumWidth: 110\n"
        "                from: " +
        Number(c.valid_min) +
        "\n"
        "                to: " +
        Number(c.valid_max) +
        "\n"
        "                decimals: " +
        std::to_string(c.decimals) +
        "\n"
        "                suffix: " +
        Quoted(c.suffix) +
        "\n"
        "                onValueChanged: {\n"
        "                    " +
        id +
        "Slider.value = value;\n"
        "                    " +
        set +
        ";\n"
        "                }\n"
        "            }\n"
        "        }\n"
        "        Shotcut.UndoButton {\n"
        "            onClicked: " +
        id + "Spin.value = " + Number(c.shown_default) +
        "\n"
        "        }\n";
    if (c.keyframed) {
        qml +=
            "        Shotcut.KeyframesButton {\n"
            "            id: " +
            id +
            "Keys\n"
            "            onToggled: toggleKeyframes(checked, " +
            name + ", " + id + "Spin.value / " + factor +
            ")\n"
            "        }\n";
    } else {
        qml += "        Item { width: 1 }\n";
    }
    return qml;
}

std::string ChoiceRow(const EditorControl& c, std::size_t i) {
    std::string model;
    for (const std::string& choice : c.choices) {
        model += (model.empty() ? "" : ", ") + Quoted(choice);
    }
    const std::string id = Id(i);
    return "        Shotcut.ComboBox {\n"
           "            id: " +
           id +
           "Combo\n"
           "            Layout.fillWidth: true\n"
           "            model: [" +
           model +
           "]\n"
           "            onActivated: filter.set(" +
           Quoted(c.param->name) +
           ", currentText)\n"
           "        }\n"
           "        Shotcut.UndoButton {\n"
           "            onClicked: {\n"
           "                " +
           id + "Combo.currentIndex = " + id + "Combo.find(" + Quoted(c.default_choice) +
           ");\n"
           "                filter.set(" +
           Quoted(c.param->name) + ", " + Quoted(c.default_choice) +
           ");\n"
           "            }\n"
           "        }\n"
           "        Item { width: 1 }\n";
}

std::string ColorRow(const EditorControl& c, std::size_t i) {
    const std::string id = Id(i);
    return "        Shotcut.ColorPicker {\n"
           "            id: " +
           id +
           "Color\n"
           "            onValueChanged: if (!blockUpdate) filter.set(" +
           Quoted(c.param->name) +
           ", value)\n"
           "        }\n"
           "        Shotcut.UndoButton {\n"
           "            onClicked: " +
           id + "Color.value = " + Quoted(c.default_color) +
           "\n"
           "        }\n"
           "        Item { width: 1 }\n";
}

std::string CheckboxRow(const EditorControl& c, std::size_t i) {
    const std::string id = Id(i);
    return "        CheckBox {\n"
           "            id: " +
           id +
           "Check\n"
           "            onClicked: filter.set(" +
           Quoted(c.param->name) +
           ", checked ? 1 : 0)\n"
           "        }\n"
           "        Shotcut.UndoButton {\n"
           "            onClicked: {\n"
           "                " +
           id + "Check.checked = " + (c.default_on ? "true" : "false") +
           ";\n"
           "                filter.set(" +
           Quoted(c.param->name) + ", " + (c.default_on ? "1" : "0") +
           ");\n"
           "            }\n"
           "        }\n"
           "        Item { width: 1 }\n";
}

// The frei0r value of each control's default, as Shotcut sets it on a new filter.
std::string DefaultValue(const EditorControl& c) {
    switch (c.kind) {
        case ControlKind::kNumber: return Number(c.shown_default / c.factor);
        case ControlKind::kChoice: return Quoted(c.default_choice);
        case ControlKind::kColor: return Quoted(c.default_color);
        case ControlKind::kCheckbox: return c.default_on ? "1" : "0";
    }
    return "0";
}

// setControls(): every control from the filter's value at the play head.
std::string ReadControl(const EditorControl& c, std::size_t i) {
    const std::string id = Id(i);
    const std::string name = Quoted(c.param->name);
    switch (c.kind) {
        case ControlKind::kNumber: {
            std::string js = "        " + id + "Spin.value = filter.getDouble(" + name +
                             ", position) * " + Number(c.factor) + ";\n";
            if (c.keyframed) {
                js += "        " + id + "Keys.checked = filter.keyframeCount(" + name +
                      ") > 0 && filter.animateIn <= 0 && filter.animateOut <= 0;\n"
                      "        " +
                      id + "Slider.enabled = " + id + "Spin.enabled = simple;\n";
            }
            return js;
        }
        case ControlKind::kChoice:
            return "        " + id + "Combo.currentIndex = Math.max(0, " + id +
                   "Combo.find(filter.get(" + name + ")));\n";
        case ControlKind::kColor:
            return "        " + id + "Color.value = filter.get(" + name + ");\n";
        case ControlKind::kCheckbox:
            return "        " + id + "Check.checked = filter.getDouble(" + name + ") >= 0.5;\n";
    }
    return {};
}

}  // namespace

std::string ShotcutMetaQml() {
    std::string parameters;
    std::string simple;
    for (const EditorControl& c : EditorControls()) {
        if (c.kind != ControlKind::kNumber || !c.keyframed) continue;
        const std::string name = Quoted(c.param->name);
        simple += (simple.empty() ? "" : ", ") + name;
        parameters += std::string(parameters.empty() ? "" : ",\n") +
                      "            Parameter {\n"
                      "                name: " +
                      name +
                      "\n"
                      "                property: " +
                      name +
                      "\n"
                      "                isCurve: true\n"
                      "                minimum: " +
                      Number(c.valid_min / c.factor) +
                      "\n"
                      "                maximum: " +
                      Number(c.valid_max / c.factor) +
                      "\n"
                      "            }";
    }
    return std::string(kHeader) +
           "import QtQuick 2.0\n"
           "import org.shotcut.qml 1.0\n"
           "\n"
           "Metadata {\n"
           "    type: Metadata.Filter\n"
           "    objectName: 'trellisant'\n"
           "    name: " +
           Quoted(TRELLISANT_DISPLAY_NAME) +
           "\n"
           "    keywords: " +
           Quoted(std::string(kEditorKeywords) + ", trellisant") +
           "\n"
           "    mlt_service: 'frei0r.trellisant'\n"
           "    qml: 'ui.qml'\n"
           "    keyframes {\n"
           "        allowAnimateIn: true\n"
           "        allowAnimateOut: true\n"
           "        simpleProperties: [" +
           simple +
           "]\n"
           "        parameters: [\n" +
           parameters +
           "\n"
           "        ]\n"
           "    }\n"
           "}\n";
}

std::string ShotcutUiQml() {
    const std::vector<EditorControl> controls = EditorControls();
    std::string keyframable, defaults, all, rows, reads, simple_updates, new_values;
    std::string group;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const EditorControl& c = controls[i];
        const std::string name = Quoted(c.param->name);
        all += (all.empty() ? "" : ", ") + name;
        new_values += "            filter.set(" + name + ", " + DefaultValue(c) + ");\n";
        if (c.kind == ControlKind::kNumber && c.keyframed) {
            keyframable += (keyframable.empty() ? "" : ", ") + name;
            defaults += (defaults.empty() ? "" : ", ") + DefaultValue(c);
            simple_updates += "        updateFilter(" + name + ", " + Id(i) + "Spin.value / " +
                              Number(c.factor) + ", " + Id(i) + "Keys, null);\n";
        }
        if (c.group != group && !c.group.empty()) {
            rows +=
                "        Label {\n"
                "            text: " +
                Quoted(c.group) +
                "\n"
                "            font.bold: true\n"
                "            Layout.columnSpan: 4\n"
                "        }\n";
        }
        group = c.group;
        rows +=
            "        Label {\n"
            "            text: " +
            Quoted(c.param->name) +
            "\n"
            "            Layout.alignment: Qt.AlignRight\n"
            "        }\n";
        switch (c.kind) {
            case ControlKind::kNumber: rows += NumberRow(c, i); break;
            case ControlKind::kChoice: rows += ChoiceRow(c, i); break;
            case ControlKind::kColor: rows += ColorRow(c, i); break;
            case ControlKind::kCheckbox: rows += CheckboxRow(c, i); break;
        }
        reads += ReadControl(c, i);
    }
    return std::string(kHeader) +
           "import QtQuick 2.12\n"
           "import QtQuick.Controls 2.12\n"
           "import QtQuick.Layouts 1.12\n"
           "import Shotcut.Controls 1.0 as Shotcut\n"
           "\n"
           "Shotcut.KeyframableFilter {\n"
           "    property var defaultParameters: [" +
           all +
           "]\n"
           "    keyframableParameters: [" +
           keyframable +
           "]\n"
           "    startValues: [" +
           defaults +
           "]\n"
           "    middleValues: [" +
           defaults +
           "]\n"
           "    endValues: [" +
           defaults +
           "]\n"
           "    width: 420\n"
           "    height: layout.implicitHeight + 16\n"
           "\n"
           "    function setControls() {\n"
           "        var position = getPosition();\n"
           "        var simple = isSimpleKeyframesActive();\n"
           "        blockUpdate = true;\n" +
           reads +
           "        blockUpdate = false;\n"
           "    }\n"
           "\n"
           "    function updateSimpleKeyframes() {\n" +
           simple_updates +
           "    }\n"
           "\n"
           "    Component.onCompleted: {\n"
           "        if (filter.isNew) {\n" +
           new_values +
           "            filter.savePreset(defaultParameters);\n"
           "        }\n"
           "        setControls();\n"
           "    }\n"
           "\n"
           "    GridLayout {\n"
           "        id: layout\n"
           "        columns: 4\n"
           "        anchors.fill: parent\n"
           "        anchors.margins: 8\n"
           "\n"
           "        Label {\n"
           "            text: qsTr('Preset')\n"
           "            Layout.alignment: Qt.AlignRight\n"
           "        }\n"
           "        Shotcut.Preset {\n"
           "            Layout.columnSpan: 3\n"
           "            parameters: defaultParameters\n"
           "            onBeforePresetLoaded: resetSimpleKeyframes()\n"
           "            onPresetSelected: {\n"
           "                setControls();\n"
           "                initializeSimpleKeyframes();\n"
           "            }\n"
           "        }\n" +
           rows +
           "        Item {\n"
           "            Layout.fillHeight: true\n"
           "        }\n"
           "    }\n"
           "\n"
           "    Connections {\n"
           "        function onChanged() { setControls(); }\n"
           "        function onInChanged() { updateSimpleKeyframes(); }\n"
           "        function onOutChanged() { updateSimpleKeyframes(); }\n"
           "        function onAnimateInChanged() { updateSimpleKeyframes(); }\n"
           "        function onAnimateOutChanged() { updateSimpleKeyframes(); }\n"
           "        function onPropertyChanged(name) { setControls(); }\n"
           "        target: filter\n"
           "    }\n"
           "\n"
           "    Connections {\n"
           "        function onPositionChanged() { setControls(); }\n"
           "        target: producer\n"
           "    }\n"
           "}\n";
}

}  // namespace trellisant::editors
