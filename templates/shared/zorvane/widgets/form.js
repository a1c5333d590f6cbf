this.props = {
    "type": "form",
    "caption": "",
    "size": {"width": 600, "height": 400},
    "colour": {"fill": "#202124"},
    "font": {"colour": "#e8eaed", "size": 13}
};

// The form is the page itself: it sizes and colours the widget area.
ZorvanePage.registerWidget(this.props, {
    placed: false,
    create() {
        return document.createElement("div");
    },
    update(element, props, control) {
        const area = control.root();
        const size = props.size || {};
        if (typeof size.width === "number" && typeof size.height === "number") {
            area.style.width = `${size.width}px`;
            area.style.height = `${size.height}px`;
        }
        area.style.background = ZorvaneKit.colour(props.colour, "fill", "");
        ZorvaneKit.applyFont(area, props);
        if (typeof props.caption === "string" && props.caption !== "") {
            document.title = props.caption;
        }
    },
});
