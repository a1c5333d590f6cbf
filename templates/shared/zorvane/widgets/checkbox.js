this.props = {
    "type": "checkbox",
    "channel": "",
    "automatable": 1,
    "channelType": "number",
    "min": 0,
    "max": 1,
    "defaultValue": 0,
    "value": 0,
    "bounds": {"left": 0, "top": 0, "width": 120, "height": 24},
    "text": "",
    "visible": 1,
    "colour": {
        "fill": "#3c4043",
        "stroke": {"colour": "#5f6368", "width": 1},
        "tracker": {"fill": "#8ab4f8"}
    },
    "font": {"colour": "#e8eaed", "size": 13}
};

// A check box with its caption; a click (or space) toggles between "min" and "max".
ZorvanePage.registerWidget(this.props, {
    create(props, control) {
        const kit = ZorvaneKit;
        const root = kit.element("div");
        root.tabIndex = 0;
        root.setAttribute("role", "checkbox");
        const box = kit.element("span", "zorvane-box", root);
        const caption = kit.element("span", "zorvane-caption", root);
        root.parts = { box, caption };
        const toggle = () => {
            const scale = control.scale();
            control.setValue(root.checked ? scale.min : scale.max);
        };
        root.addEventListener("click", toggle);
        root.addEventListener("keydown", (event) => {
            if (event.key === " " || event.key === "Enter") {
                event.preventDefault();
                toggle();
            }
        });
        return root;
    },
    update(root, props, control) {
        const kit = ZorvaneKit;
        const scale = control.scale();
        const value = typeof props.value === "number" ? props.value : scale.defaultValue;
        root.checked = value > (scale.min + scale.max) / 2;
        const stroke = kit.stroke(props.colour, "#5f6368");
        const fill = kit.colour(props.colour, "fill", "#3c4043");
        root.parts.box.style.background = root.checked ? kit.colour(props.colour, "tracker", "#8ab4f8") : fill;
        root.parts.box.style.border = `${stroke.width}px solid ${stroke.colour}`;
        root.parts.caption.textContent = kit.caption(props);
        root.setAttribute("aria-checked", String(root.checked));
        kit.applyFont(root, props);
    },
});
