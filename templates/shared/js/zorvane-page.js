// The editor page's core: it keeps one DOM widget per channel, applies the widget states and
// values the plug-in posts to this window, and reports user input back through IPlugSendMsg.
// Drawing is left to the widget scripts in zorvane/widgets/<type>.js, which register a renderer
// with ZorvanePage.registerWidget.
"use strict";

window.ZorvanePage = (() => {
    const widgetDirectory = "zorvane/widgets/";
    const renderers = new Map(); // type -> { defaults, renderer }
    const loadingTypes = new Map(); // type -> promise of the widget script
    const widgets = new Map(); // channel -> widget record
    const recordsByParameter = new Map(); // host parameter index -> widget record
    const pendingNormalised = new Map(); // host parameter index -> value that came too early
    const pendingValues = new Map(); // channel -> value that came before the widget
    let nextParameterIndex = 0;
    let root = null;
    // Records whose props changed since they were last drawn, drawn at the next frame.
    const dirtyRecords = new Set();
    let frameRequested = false;
    // Values arrive with every idle call of the plug-in, 50 a second; the page draws them at
    // most 30 times a second, which a moving control needs and which nearly halves what the
    // web engine spends on drawing.
    const kFrameInterval = 1000 / 30;
    let lastFrameTime = -Infinity;

    function post(command, payload) {
        if (typeof IPlugSendMsg !== "function") {
            return; // opened outside the plug-in
        }
        IPlugSendMsg({ command, obj: JSON.stringify(payload) });
    }

    // ---- values ---------------------------------------------------------------------------

    const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
    const finite = (x, fallback) => (typeof x === "number" && Number.isFinite(x) ? x : fallback);

    // How the plug-in maps a widget to a host parameter: widgets with a "range" become
    // continuous parameters with a power curve of exponent "skew", except a range of whole
    // numbers (integer limits, increment 1, skew 1), which is stepped; the others (checkbox,
    // combobox, button) become stepped integer parameters from their top-level "min" and "max".
    function valueScale(props) {
        const range = props.range;
        if (props.type !== "genTable" && range && typeof range === "object") {
            const skew = finite(range.skew, 1);
            const scale = {
                continuous: true,
                min: finite(range.min, 0),
                max: finite(range.max, 1),
                skew: skew > 0 ? skew : 1,
                increment: finite(range.increment, 0),
                defaultValue: finite(range.defaultValue, finite(range.min, 0)),
            };
            scale.continuous = !(scale.increment === 1 && scale.skew === 1 &&
                Number.isInteger(scale.min) && Number.isInteger(scale.max));
            return scale;
        }
        return {
            continuous: false,
            min: finite(props.min, 0),
            max: finite(props.max, 1),
            skew: 1,
            increment: 1,
            defaultValue: finite(props.defaultValue, finite(props.min, 0)),
        };
    }

    function toNormalised(props, value) {
        const scale = valueScale(props);
        if (scale.max === scale.min) {
            return 0;
        }
        const position = clamp((value - scale.min) / (scale.max - scale.min), 0, 1);
        return scale.continuous ? Math.pow(position, 1 / scale.skew) : position;
    }

    function fromNormalised(props, normalised) {
        const scale = valueScale(props);
        const n = clamp(normalised, 0, 1);
        if (scale.continuous) {
            return scale.min + Math.pow(n, scale.skew) * (scale.max - scale.min);
        }
        // The step a host shows for the position, as the plug-in maps it: stepCount + 1
        // equal parts of the normalised range, one a step.
        const steps = Math.abs(scale.max - scale.min);
        const step = Math.min(steps, Math.floor(n * (steps + 1)));
        return scale.min + (scale.max >= scale.min ? step : -step);
    }

    // Snaps a value to the widget's increment and limits.
    function constrain(props, value) {
        const scale = valueScale(props);
        const lo = Math.min(scale.min, scale.max);
        const hi = Math.max(scale.min, scale.max);
        let v = value;
        if (scale.increment > 0) {
            v = scale.min + Math.round((v - scale.min) / scale.increment) * scale.increment;
            v = Number(v.toFixed(10)); // drop the float noise of the multiplication
        }
        return clamp(v, lo, hi);
    }

    // ---- host parameters ------------------------------------------------------------------

    // Host parameters are numbered like this: the plug-in turns every widget with
    // "automatable" equal to the number 1 and a "channelType" of "number" (or none) into the
    // next parameter, in widget-list order. When the page reports it is ready, the plug-in
    // posts every widget in that order, so the first "widgetUpdate" that carries the state of
    // a channel fixes its index here. Later states of the same channel keep their index, and
    // every other widget sends with paramIdx -1. One widget per channel is assumed.
    function isHostParameter(props) {
        const type = props.channelType;
        return props.automatable === 1 && (type === undefined || type === "number");
    }

    // ---- widget records -------------------------------------------------------------------

    function createRecord(channel, props) {
        const record = { channel, props, element: null, renderer: null, paramIdx: -1 };
        if (isHostParameter(props)) {
            record.paramIdx = nextParameterIndex++;
            recordsByParameter.set(record.paramIdx, record);
        }
        widgets.set(channel, record);
        return record;
    }

    // A record's props over its type's defaults. The defaults are cloned once for the record
    // (what a renderer is given is its own), not with every draw: a widget drawn every frame
    // would otherwise copy them several times a frame.
    function withDefaults(record) {
        const known = renderers.get(record.props.type);
        if (!known) {
            return record.props;
        }
        if (record.defaultsOf !== known) {
            record.defaultsOf = known;
            record.defaults = structuredClone(known.defaults);
        }
        return { ...record.defaults, ...record.props };
    }

    function applyState(channel, props) {
        if (typeof props !== "object" || props === null || typeof props.type !== "string") {
            console.warn("Zorvane: ignoring a widget state without a type for", channel);
            return;
        }
        let record = widgets.get(channel);
        if (record) {
            record.props = props;
        } else {
            record = createRecord(channel, props);
        }
        if (pendingValues.has(channel)) {
            record.props.value = pendingValues.get(channel);
            pendingValues.delete(channel);
        }
        if (pendingNormalised.has(record.paramIdx)) {
            record.props.value = fromNormalised(record.props, pendingNormalised.get(record.paramIdx));
            pendingNormalised.delete(record.paramIdx);
        }
        withRenderer(props.type, () => render(record));
    }

    function applyValue(channel, value) {
        const record = widgets.get(channel);
        if (!record) {
            pendingValues.set(channel, value);
            return;
        }
        record.props.value = value;
        renderAtNextFrame(record);
    }

    function showParameterValue(index, normalised) {
        const record = recordsByParameter.get(index);
        if (!record) {
            pendingNormalised.set(index, normalised);
            return;
        }
        record.props.value = fromNormalised(record.props, normalised);
        renderAtNextFrame(record);
    }

    // ---- rendering ------------------------------------------------------------------------

    function rootElement() {
        if (!root) {
            root = document.getElementById("zorvane-form") || document.body;
        }
        return root;
    }

    // A value's render leaves the bounds as they were: writing them again would still cost the
    // engine a style pass over the widget, so only a changed placement is written.
    function placeElement(element, props) {
        const bounds = props.bounds || {};
        const placement = [
            `${finite(bounds.left, 0)}px`,
            `${finite(bounds.top, 0)}px`,
            `${finite(bounds.width, 0)}px`,
            `${finite(bounds.height, 0)}px`,
            props.visible === 0 ? "none" : "",
        ];
        const written = element.zorvanePlacement;
        if (written && written.every((part, i) => part === placement[i])) {
            return;
        }
        element.zorvanePlacement = placement;
        [element.style.left, element.style.top, element.style.width, element.style.height,
            element.style.display] = placement;
    }

    // The plug-in posts a widget's value with every idle call it changed in (a value the
    // orchestra sets every control period, tens of times a second for each widget), more often
    // than the display shows a frame: the value is kept at once and the widget drawn once, with
    // its latest props, before the next frame.
    function renderAtNextFrame(record) {
        dirtyRecords.add(record);
        if (frameRequested) {
            return;
        }
        frameRequested = true;
        const wait = lastFrameTime + kFrameInterval - currentTime();
        if (wait > 0) {
            setTimeout(requestFrame, wait);
        } else {
            requestFrame();
        }
    }

    function currentTime() {
        return typeof performance !== "undefined" ? performance.now() : Date.now();
    }

    function requestFrame() {
        if (typeof window.requestAnimationFrame === "function") {
            window.requestAnimationFrame(renderDirtyRecords);
        } else {
            setTimeout(renderDirtyRecords, 16); // a window without frames (a test's)
        }
    }

    function renderDirtyRecords() {
        frameRequested = false;
        lastFrameTime = currentTime();
        const records = Array.from(dirtyRecords);
        dirtyRecords.clear();
        records.forEach(render);
    }

    function render(record) {
        dirtyRecords.delete(record); // drawn now with its latest props
        const entry = renderers.get(record.props.type);
        if (!entry) {
            return; // its script failed to load; already reported
        }
        const props = withDefaults(record);
        if (!record.element || record.renderer !== entry.renderer) {
            record.element?.remove();
            record.renderer = entry.renderer;
            record.element = entry.renderer.create(props, controllerFor(record));
            record.element.classList.add("zorvane-widget", `zorvane-${props.type}`);
            record.element.dataset.channel = record.channel;
            if (entry.renderer.placed !== false) {
                rootElement().appendChild(record.element);
            }
        }
        if (entry.renderer.placed !== false) {
            placeElement(record.element, props);
        }
        entry.renderer.update(record.element, props, controllerFor(record));
    }

    // What a renderer may do in answer to user input: made once for the record, as it reads
    // the record's props when called.
    function controllerFor(record) {
        record.controller ??= {
            channel: record.channel,
            parameterIndex: record.paramIdx,
            normalised: (value) => toNormalised(withDefaults(record), value),
            fromNormalised: (n) => fromNormalised(withDefaults(record), n),
            constrain: (value) => constrain(withDefaults(record), value),
            scale: () => valueScale(withDefaults(record)),
            setValue: (value) => setValueFromUser(record, value),
            beginGesture: () => setGesture(record, true),
            endGesture: () => setGesture(record, false),
            setText: (text) => setTextFromUser(record, text),
            sendMidi: (status, data1, data2) =>
                post("midiMessage", { statusByte: status, dataByte1: data1, dataByte2: data2 }),
            // request: "mode" ("file" or "directory"), "fileType" ("*.wav;*.flac"), "title".
            openFile: (request) => post("fileOpen", { ...(request || {}), channel: record.channel }),
            root: rootElement,
        };
        return record.controller;
    }

    function setValueFromUser(record, value) {
        const props = withDefaults(record);
        const v = constrain(props, value);
        if (record.props.value === v) {
            return;
        }
        record.props.value = v;
        render(record);
        // A host parameter travels normalised; any other channel carries its plain value.
        const sent = record.paramIdx >= 0 ? toNormalised(props, v) : v;
        post("parameterChange", { paramIdx: record.paramIdx, channel: record.channel, value: sent });
    }

    // Values sent between the begin and the end of a gesture (a drag) reach the host as one
    // edit; a value sent outside a gesture is an edit of its own.
    function setGesture(record, active) {
        if (record.paramIdx < 0 || Boolean(record.inGesture) === active) {
            return;
        }
        record.inGesture = active;
        post(active ? "parameterGestureBegin" : "parameterGestureEnd", { paramIdx: record.paramIdx });
    }

    function setTextFromUser(record, text) {
        record.props.value = text;
        render(record);
        post("parameterChange", { channelType: "string", channel: record.channel, value: text });
    }

    // ---- widget scripts -------------------------------------------------------------------

    function registerWidget(defaults, renderer) {
        if (!defaults || typeof defaults.type !== "string") {
            console.error("Zorvane: a widget script registered props without a type");
            return;
        }
        renderers.set(defaults.type, { defaults: structuredClone(defaults), renderer });
    }

    // Types whose script index.html does not load are fetched on first use.
    function withRenderer(type, then) {
        if (renderers.has(type)) {
            then();
            return;
        }
        if (!loadingTypes.has(type)) {
            loadingTypes.set(type, new Promise((resolve) => {
                const script = document.createElement("script");
                script.src = `${widgetDirectory}${encodeURIComponent(type)}.js`;
                script.onload = resolve;
                script.onerror = () => {
                    console.error(`Zorvane: no widget script for type "${type}"`);
                    resolve();
                };
                document.head.appendChild(script);
            }));
        }
        loadingTypes.get(type).then(then);
    }

    // ---- messages -------------------------------------------------------------------------

    function onWindowMessage(event) {
        const message = event.data;
        if (!message || message.command !== "widgetUpdate" || typeof message.channel !== "string") {
            return;
        }
        if (message.data !== undefined) {
            let props;
            try {
                props = typeof message.data === "string" ? JSON.parse(message.data) : message.data;
            } catch (error) {
                console.error(`Zorvane: widget state for "${message.channel}" is not JSON:`, error);
                return;
            }
            applyState(message.channel, props);
        } else if (message.value !== undefined) {
            applyValue(message.channel, message.value);
        }
    }

    function onHostMidi(event) {
        let midi;
        try {
            midi = JSON.parse(event.detail.data);
        } catch (error) {
            return;
        }
        for (const record of widgets.values()) {
            if (record.element && record.renderer && record.renderer.onMidi) {
                record.renderer.onMidi(record.element, midi);
            }
        }
    }

    window.addEventListener("message", onWindowMessage);
    document.addEventListener("midiEvent", onHostMidi);

    function start() {
        post("zorvaneIsReadyToLoad", {});
    }
    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", start, { once: true });
    } else {
        start();
    }

    return {
        registerWidget,
        showParameterValue,
        // For inspection and tests.
        widget: (channel) => widgets.get(channel),
        widgets: () => Array.from(widgets.values()),
        toNormalised,
        fromNormalised,
    };
})();

// Called by the plug-in with a host parameter's normalised value.
function sendParameterValueFromEditor(index, normalisedValue) {
    window.ZorvanePage.showParameterValue(index, normalisedValue);
}

// Control values the framework forwards; this product has none.
function SCVFD(tag, value) {}
