this.props = {
    "type": "keyboard",
    "channel": "",
    "lowestNote": 48,
    "octaves": 2,
    "midiChannel": 1,
    "velocity": 100,
    "bounds": {"left": 0, "top": 0, "width": 300, "height": 80},
    "visible": 1,
    "colour": {
        "white": {"fill": "#f1f3f4"},
        "black": {"fill": "#202124"},
        "pressed": {"fill": "#8ab4f8"},
        "stroke": {"colour": "#5f6368", "width": 1}
    }
};

// A piano keyboard of whole octaves from "lowestNote". Pressing keys sends note-on and
// note-off messages on "midiChannel"; notes the host plays light the keys too.
(() => {
    const blackAfter = [0, 1, 3, 4, 5]; // white key indexes within an octave followed by a black key
    const whiteSemitones = [0, 2, 4, 5, 7, 9, 11];

    function layout(root, props) {
        const lowest = Math.max(0, Math.min(127, Math.round(props.lowestNote ?? 48)));
        const octaves = Math.max(1, Math.min(10, Math.round(props.octaves ?? 2)));
        const whites = [];
        const blacks = [];
        for (let octave = 0; octave < octaves; octave++) {
            whiteSemitones.forEach((semitone, index) => {
                const note = lowest + 12 * octave + semitone;
                whites.push(note);
                if (blackAfter.includes(index)) {
                    blacks.push({ note: note + 1, after: whites.length });
                }
            });
        }
        root.replaceChildren();
        root.keys = new Map();
        const whiteWidth = 100 / whites.length;
        whites.forEach((note, index) => {
            const key = ZorvaneKit.element("div", "zorvane-key zorvane-white", root);
            key.style.left = `${index * whiteWidth}%`;
            key.style.width = `${whiteWidth}%`;
            root.keys.set(note, key);
        });
        blacks.filter(({ note }) => note <= 127).forEach(({ note, after }) => {
            const key = ZorvaneKit.element("div", "zorvane-key zorvane-black", root);
            key.style.left = `${(after - 0.3) * whiteWidth}%`;
            key.style.width = `${whiteWidth * 0.6}%`;
            root.keys.set(note, key);
        });
        for (const [note, key] of root.keys) {
            key.dataset.note = String(note);
            if (note > 127) {
                key.remove();
                root.keys.delete(note);
            }
        }
        root.layoutKey = `${lowest}/${octaves}`;
    }

    function light(root, note, on) {
        const key = root.keys?.get(note);
        if (key) {
            key.classList.toggle("zorvane-pressed", on);
            key.style.background = on ? root.colours.pressed : key.classList.contains("zorvane-black") ? root.colours.black : root.colours.white;
        }
    }

    ZorvanePage.registerWidget(this.props, {
        create(props, control) {
            const root = ZorvaneKit.element("div");
            root.held = null;
            const noteAt = (event) => {
                const target = document.elementFromPoint(event.clientX, event.clientY);
                return target && root.contains(target) && target.dataset.note ? Number(target.dataset.note) : null;
            };
            const status = (base) => base | ((Math.max(1, Math.min(16, root.midiChannel)) - 1) & 0x0f);
            const release = () => {
                if (root.held !== null) {
                    control.sendMidi(status(0x80), root.held, 0);
                    light(root, root.held, false);
                    root.held = null;
                }
            };
            const press = (note) => {
                if (note === root.held) {
                    return;
                }
                release();
                if (note !== null) {
                    root.held = note;
                    control.sendMidi(status(0x90), note, root.velocity);
                    light(root, note, true);
                }
            };
            ZorvaneKit.onDrag(root, {
                start: (event) => press(noteAt(event)),
                move: (event) => press(noteAt(event)),
                end: release,
            });
            return root;
        },
        update(root, props) {
            const kit = ZorvaneKit;
            const layoutKey = `${Math.round(props.lowestNote ?? 48)}/${Math.round(props.octaves ?? 2)}`;
            if (root.layoutKey !== layoutKey) {
                layout(root, props);
            }
            root.midiChannel = Math.round(props.midiChannel ?? 1);
            root.velocity = Math.max(1, Math.min(127, Math.round(props.velocity ?? 100)));
            root.colours = {
                white: kit.colour(props.colour, "white", "#f1f3f4"),
                black: kit.colour(props.colour, "black", "#202124"),
                pressed: kit.colour(props.colour, "pressed", "#8ab4f8"),
            };
            const stroke = kit.stroke(props.colour, "#5f6368");
            for (const [note, key] of root.keys) {
                key.style.borderColor = stroke.colour;
                key.style.borderWidth = `${stroke.width}px`;
                light(root, note, key.classList.contains("zorvane-pressed"));
            }
        },
        // Host MIDI: note-on lights a key, note-off (or note-on with velocity 0) darkens it.
        onMidi(root, midi) {
            const kind = midi.status & 0xf0;
            if (kind === 0x90 || kind === 0x80) {
                light(root, midi.data1, kind === 0x90 && midi.data2 > 0);
            }
        },
    });
})();
