this.props = {
    "type": "combobox",
    "channel": "",
    "automatable": 1,
    "channelType": "number",
    "items": "One, Two",
    "min": 0,
    "max": 1,
    "defaultValue": 0,
    "value": 0,
    "bounds": {"left": 0, "top": 0, "width": 120, "height": 26},
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1}
    },
    "font": {"colour": "#e8eaed", "size": 13}
};

// A drop-down list of "items" (joined with ", "), under its "text" caption when there is one
// (the caption's line is part of the bounds). A number channel takes the chosen item's
// position counted from "min"; a string channel (for instance a "populate" file list) takes
// the item's text.
ZorvanePage.registerWidget(this.props, {
    create(props, control) {
        const root = ZorvaneKit.element("div");
        const caption = ZorvaneKit.element("span", "zorvane-caption", root);
        const field = ZorvaneKit.element("div", "zorvane-field", root);
        const select = ZorvaneKit.element("select", "", field);
        root.parts = { caption, field, select };
        select.addEventListener("change", () => {
            const index = select.selectedIndex;
            if (root.isString) {
                control.setText(root.items[index] ?? "");
            } else {
                control.setValue(control.scale().min + index);
            }
        });
        return root;
    },
    update(root, props, control) {
        const kit = ZorvaneKit;
        const { caption, field, select } = root.parts;
        caption.textContent = kit.caption(props);
        caption.style.display = caption.textContent === "" ? "none" : "block";
        field.style.top = caption.textContent === "" ? "0" : "18px";
        const items = typeof props.items === "string" && props.items !== "" ? props.items.split(", ") : [];
        root.isString = props.channelType === "string";
        if (root.items === undefined || root.items.join("\n") !== items.join("\n")) {
            root.items = items;
            select.replaceChildren(...items.map((item) => {
                const option = document.createElement("option");
                option.textContent = root.isString ? item.split("/").pop() : item;
                option.title = item;
                return option;
            }));
        }
        if (root.isString) {
            select.selectedIndex = items.indexOf(String(props.value ?? ""));
        } else {
            const value = typeof props.value === "number" ? props.value : control.scale().defaultValue;
            select.selectedIndex = Math.round(value - control.scale().min);
        }
        const stroke = kit.stroke(props.colour, "#5f6368");
        select.style.background = kit.colour(props.colour, "fill", "#3c4043");
        select.style.border = `${stroke.width}px solid ${stroke.colour}`;
        kit.applyFont(select, props);
        kit.applyFont(caption, props);
    },
});
