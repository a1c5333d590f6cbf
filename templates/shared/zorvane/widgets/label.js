this.props = {
    "type": "label",
    "channel": "",
    "text": "Label",
    "align": "centre",
    "bounds": {"left": 0, "top": 0, "width": 120, "height": 20},
    "visible": 1,
    "colour": {"fill": "#00000000"},
    "font": {"colour": "#e8eaed", "size": 13}
};

// Static text; "align" is "left", "centre" or "right".
ZorvanePage.registerWidget(this.props, {
    create() {
        return ZorvaneKit.element("div");
    },
    update(root, props) {
        root.textContent = ZorvaneKit.caption(props);
        root.style.justifyContent = { left: "flex-start", right: "flex-end" }[props.align] || "center";
        root.style.background = ZorvaneKit.colour(props.colour, "fill", "transparent");
        ZorvaneKit.applyFont(root, props);
    },
});
