this.props = {
    "type": "genTable",
    "channel": "",
    "tableNumber": 1,
    "range": {"start": 0, "end": -1},
    "samples": [],
    "file": "",
    "bounds": {"left": 0, "top": 0, "width": 200, "height": 80},
    "text": "",
    "visible": 1,
    "colour": {
        "fill": "#17181b",
        "stroke": {"colour": "#5f6368", "width": 1},
        "tracker": {"fill": "#8ab4f8"}
    },
    "font": {"colour": "#9aa0a6", "size": 11}
};

// A function table display: "samples" drawn as a filled curve over the widget's width, from
// the lowest point (or 0) at the bottom to the highest (or 0) at the top, with a faint line at
// 0 when the curve crosses it. A table of zeros (a silent scope) or of no points shows its
// line in the middle. The "text" caption has a line of its own above the curve.
ZorvanePage.registerWidget(this.props, {
    create() {
        const root = ZorvaneKit.element("div");
        const caption = ZorvaneKit.element("span", "zorvane-caption", root);
        const canvas = ZorvaneKit.element("canvas", "", root);
        root.parts = { canvas, caption };
        return root;
    },
    update(root, props) {
        const kit = ZorvaneKit;
        const { canvas, caption } = root.parts;
        const bounds = props.bounds || {};
        caption.textContent = kit.caption(props);
        caption.style.display = caption.textContent === "" ? "none" : "block";
        kit.applyFont(caption, props);
        const captionHeight = caption.textContent === "" ? 0 : 18;
        const width = Math.max(1, Math.round(bounds.width || 1));
        const height = Math.max(1, Math.round(bounds.height || 1) - captionHeight);
        const scale = window.devicePixelRatio || 1;
        canvas.width = width * scale;
        canvas.height = height * scale;
        canvas.style.width = `${width}px`;
        canvas.style.height = `${height}px`;

        const context = canvas.getContext("2d");
        context.setTransform(scale, 0, 0, scale, 0, 0);
        context.fillStyle = kit.colour(props.colour, "fill", "#17181b");
        context.fillRect(0, 0, width, height);
        const stroke = kit.stroke(props.colour, "#5f6368");
        if (stroke.width > 0) {
            context.strokeStyle = stroke.colour;
            context.lineWidth = stroke.width;
            context.strokeRect(stroke.width / 2, stroke.width / 2, width - stroke.width, height - stroke.width);
        }

        const samples = Array.isArray(props.samples) ? props.samples.filter(Number.isFinite) : [];
        root.dataset.points = String(samples.length);
        let low = 0;
        let high = 0;
        for (const sample of samples) {
            low = Math.min(low, sample);
            high = Math.max(high, sample);
        }
        const margin = 3;
        const trace = kit.colour(props.colour, "tracker", "#8ab4f8");
        if (high === low) {
            // Nothing but zeros, or nothing yet: the line the curve stands on, in the middle.
            context.beginPath();
            context.moveTo(margin, height / 2);
            context.lineTo(width - margin, height / 2);
            context.strokeStyle = trace;
            context.lineWidth = 1.5;
            context.stroke();
            return;
        }
        const x = (i) => (samples.length > 1 ? (i / (samples.length - 1)) * width : width / 2);
        const y = (v) => margin + (1 - (v - low) / (high - low)) * (height - 2 * margin);
        if (low < 0 && high > 0) {
            context.beginPath();
            context.moveTo(0, y(0));
            context.lineTo(width, y(0));
            context.globalAlpha = 0.35;
            context.strokeStyle = stroke.colour;
            context.lineWidth = 1;
            context.stroke();
            context.globalAlpha = 1;
        }

        context.beginPath();
        context.moveTo(x(0), y(0));
        samples.forEach((sample, i) => context.lineTo(x(i), y(sample)));
        context.lineTo(x(samples.length - 1), y(0));
        context.closePath();
        context.globalAlpha = 0.25;
        context.fillStyle = trace;
        context.fill();
        context.globalAlpha = 1;

        context.beginPath();
        samples.forEach((sample, i) => (i === 0 ? context.moveTo(x(i), y(sample)) : context.lineTo(x(i), y(sample))));
        context.strokeStyle = trace;
        context.lineWidth = 1.5;
        context.stroke();
    },
});
