// The JavaScript that turns a completion value or a thrown value into its display text. It is
// evaluated in the script's own context before the script runs, as one expression whose value
// (the display function) is held by the helper and never stored on the global object, so the
// script cannot see it. Every built-in it relies on is taken at that moment, so a script that
// replaces built-ins or adds getters to prototypes can neither change how values look nor make
// displaying them throw. Reading a value of the script must not run the script's code either,
// so properties are read through their descriptors (a getter is shown, not called) and the kind
// of an object is found with brand checks: built-in methods that throw on objects of another
// kind. The exceptions are proxies, whose traps are the script's code, and the text of an error,
// which comes from its own name and message; both are guarded and have a fallback text.
//
// Forms: undefined, null, true, 4, -0, NaN, 10n, Symbol(a); a string alone between double quotes
// with its content unchanged, a string inside another value as a JSON string; [1, 2, 3],
// { a: 1, "b c": [Array] }, Foo { x: 1 }, Map(1) { "k" => 1 }, Set(1) { 1 },
// Uint8Array(2) [1, 2], [Number: 5], /a/g, a date as its ISO text, an error as "TypeError: x"
// ("[TypeError: x]" inside another value), a function alone as its source text and inside
// another value as [Function: f] or [class A]. Nesting deeper than four levels, cycles and more
// than 100 entries in one container or 1000 in the whole text are cut short, so the text stays
// small whatever the value.
(function () {
    "use strict";
    const apply = Reflect.apply;
    const ownKeys = Reflect.ownKeys;
    const describe = Reflect.getOwnPropertyDescriptor;
    const prototypeOf = Reflect.getPrototypeOf;
    const isArray = Array.isArray;
    const sameValue = Object.is;
    const hasOwn = Object.prototype.hasOwnProperty;
    const objectPrototype = Object.prototype;
    const regExpPrototype = RegExp.prototype;
    const errorPrototype = Error.prototype;
    const jsonQuote = JSON.stringify;
    const functionSource = Function.prototype.toString;
    const symbolText = Symbol.prototype.toString;
    const errorText = Error.prototype.toString;
    const dateTime = Date.prototype.getTime;
    const dateText = Date.prototype.toISOString;
    const getterOf = (object, key) => describe(object, key).get;
    const regExpSource = getterOf(RegExp.prototype, "source");
    const regExpFlagGetters = [];
    const regExpFlagLetters = [];
    const flagNames = [["d", "hasIndices"], ["g", "global"], ["i", "ignoreCase"],
                       ["m", "multiline"], ["s", "dotAll"], ["u", "unicode"],
                       ["v", "unicodeSets"], ["y", "sticky"]];
    for (let i = 0; i < flagNames.length; i++) {
        const descriptor = describe(RegExp.prototype, flagNames[i][1]);
        if (descriptor !== undefined) {
            regExpFlagLetters[regExpFlagLetters.length] = flagNames[i][0];
            regExpFlagGetters[regExpFlagGetters.length] = descriptor.get;
        }
    }
    const mapSize = getterOf(Map.prototype, "size");
    const mapForEach = Map.prototype.forEach;
    const setSize = getterOf(Set.prototype, "size");
    const setForEach = Set.prototype.forEach;
    const typedArrayPrototype = prototypeOf(Uint8Array.prototype);
    const typedArrayLength = getterOf(typedArrayPrototype, "length");
    const typedArrayName = getterOf(typedArrayPrototype, Symbol.toStringTag);
    const arrayBufferLength = getterOf(ArrayBuffer.prototype, "byteLength");
    const boxedKinds = [[Number.prototype.valueOf, "Number"], [String.prototype.valueOf, "String"],
                        [Boolean.prototype.valueOf, "Boolean"], [BigInt.prototype.valueOf, "BigInt"],
                        [Symbol.prototype.valueOf, "Symbol"]];

    const maxDepth = 4;
    const maxEntriesPerContainer = 100;
    const maxEntriesInTotal = 1000;
    let entriesLeft = 0;

    // Runs a built-in on a value; null when it throws, which for the brand checks means that
    // the value is not of that kind.
    function attempt(builtin, target, args) {
        try {
            return { result: apply(builtin, target, args) };
        } catch {
            return null;
        }
    }

    function ownValue(descriptor, key) {
        return apply(hasOwn, descriptor, [key]) ? descriptor[key] : undefined;
    }

    function startsWith(text, prefix) {
        if (text.length < prefix.length) return false;
        for (let i = 0; i < prefix.length; i++) {
            if (text[i] !== prefix[i]) return false;
        }
        return true;
    }

    function isIdentifier(key) {
        if (key.length === 0) return false;
        for (let i = 0; i < key.length; i++) {
            const c = key[i];
            const letter = (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_" || c === "$";
            if (!letter && !(i > 0 && c >= "0" && c <= "9")) return false;
        }
        return true;
    }

    function displayPrimitive(value, nested) {
        switch (typeof value) {
            case "undefined": return "undefined";
            case "boolean": return value ? "true" : "false";
            case "number": return sameValue(value, -0) ? "-0" : "" + value;
            case "bigint": return "" + value + "n";
            case "string": return nested ? jsonQuote(value) : "\"" + value + "\"";
            case "symbol": return apply(symbolText, value, []);
        }
        return value === null ? "null" : undefined;
    }

    function functionName(fn) {
        try {
            const descriptor = describe(fn, "name");
            const name = descriptor === undefined ? undefined : ownValue(descriptor, "value");
            return typeof name === "string" && name !== "" ? name : "(anonymous)";
        } catch {
            return "(anonymous)";
        }
    }

    function displayFunction(fn, nested) {
        const source = attempt(functionSource, fn, []);
        const text = source === null ? "" : source.result;
        if (!nested && text !== "") return text;
        return startsWith(text, "class") ? "[class " + functionName(fn) + "]"
                                         : "[Function: " + functionName(fn) + "]";
    }

    function isError(object) {
        let link = object;
        for (let steps = 0; steps < 100; steps++) {
            link = prototypeOf(link);
            if (link === null) return false;
            if (link === errorPrototype) return true;
        }
        return false;
    }

    function displayError(object, nested) {
        const text = attempt(errorText, object, []);
        const shown = text !== null && typeof text.result === "string" ? text.result : "Error";
        return nested ? "[" + shown + "]" : shown;
    }

    function constructorPrefix(object) {
        const prototype = prototypeOf(object);
        if (prototype === null) return "[Object: null prototype] ";
        if (prototype === objectPrototype) return "";
        const descriptor = describe(prototype, "constructor");
        const constructor = descriptor === undefined ? undefined : ownValue(descriptor, "value");
        if (typeof constructor !== "function") return "";
        const name = functionName(constructor);
        return name === "Object" || name === "(anonymous)" ? "" : name + " ";
    }

    function displayKey(key) {
        if (typeof key === "symbol") return "[" + apply(symbolText, key, []) + "]";
        return isIdentifier(key) ? key : jsonQuote(key);
    }

    function displayProperty(descriptor, depth, chain) {
        const hasGetter = apply(hasOwn, descriptor, ["get"]) && descriptor.get !== undefined;
        const hasSetter = apply(hasOwn, descriptor, ["set"]) && descriptor.set !== undefined;
        if (hasGetter || hasSetter) {
            return hasGetter && hasSetter ? "[Getter/Setter]" : hasGetter ? "[Getter]" : "[Setter]";
        }
        return display(ownValue(descriptor, "value"), true, depth + 1, chain);
    }

    // Collects the entries of one container as "first, second", cut short with "..." when the
    // container or the whole text has had its share. The accumulator is an object literal whose
    // properties are all its own, so writing them cannot reach a setter on a prototype.
    function startEntries() {
        return { text: "", count: 0, full: false };
    }

    // Adds the entry that `produce` makes, unless a limit is reached; false once it is.
    function addEntry(entries, produce) {
        if (entries.full) return false;
        const separator = entries.count === 0 ? "" : ", ";
        if (entries.count === maxEntriesPerContainer || entriesLeft <= 0) {
            entries.text += separator + "...";
            entries.full = true;
            return false;
        }
        entriesLeft--;
        entries.count++;
        entries.text += separator + produce();
        return true;
    }

    function enclose(open, close, entries) {
        if (entries.text === "") return open + close;
        return open === "[" ? "[" + entries.text + "]" : open + " " + entries.text + " " + close;
    }

    function displayArray(array, depth, chain) {
        const lengthDescriptor = describe(array, "length");
        const length = lengthDescriptor === undefined ? 0 : ownValue(lengthDescriptor, "value");
        const entries = startEntries();
        let index = 0;
        while (index < length) {
            const descriptor = describe(array, "" + index);
            if (descriptor !== undefined) {
                index++;
                if (!addEntry(entries, () => displayProperty(descriptor, depth, chain))) break;
                continue;
            }
            let holes = 0;
            while (index < length && describe(array, "" + index) === undefined) {
                holes++;
                index++;
            }
            const text = "<" + holes + (holes === 1 ? " empty item>" : " empty items>");
            if (!addEntry(entries, () => text)) break;
        }
        return enclose("[", "]", entries);
    }

    function displayTypedArray(array, length, depth, chain) {
        const entries = startEntries();
        for (let index = 0; index < length; index++) {
            if (!addEntry(entries, () => display(array[index], true, depth + 1, chain))) break;
        }
        return apply(typedArrayName, array, []) + "(" + length + ") " + enclose("[", "]", entries);
    }

    // Map and Set entries are visited with their own forEach, taken before the script ran, which
    // walks the entries inside the engine without the iterator protocol the script could change.
    function displayCollection(name, size, forEach, collection, isMap, depth, chain) {
        const entries = startEntries();
        apply(forEach, collection, [(value, key) => {
            addEntry(entries, () => isMap ? display(key, true, depth + 1, chain) + " => " +
                                                display(value, true, depth + 1, chain)
                                          : display(value, true, depth + 1, chain));
        }]);
        return name + "(" + size + ") " + enclose("{", "}", entries);
    }

    function displayRegExp(object, source) {
        let flags = "";
        for (let i = 0; i < regExpFlagGetters.length; i++) {
            if (apply(regExpFlagGetters[i], object, [])) flags += regExpFlagLetters[i];
        }
        return "/" + source + "/" + flags;
    }

    // Objects whose kind has its own form; undefined for the rest.
    function displayBuiltInKind(object, nested, depth, chain) {
        if (isError(object)) return displayError(object, nested);
        const time = attempt(dateTime, object, []);
        if (time !== null) {
            return time.result !== time.result ? "Invalid Date" : apply(dateText, object, []);
        }
        const source = attempt(regExpSource, object, []);
        if (source !== null && object !== regExpPrototype) return displayRegExp(object, source.result);
        if (depth >= maxDepth) return undefined;
        const mapEntries = attempt(mapSize, object, []);
        if (mapEntries !== null) {
            return displayCollection("Map", mapEntries.result, mapForEach, object, true, depth, chain);
        }
        const setEntries = attempt(setSize, object, []);
        if (setEntries !== null) {
            return displayCollection("Set", setEntries.result, setForEach, object, false, depth, chain);
        }
        const typedLength = attempt(typedArrayLength, object, []);
        if (typedLength !== null) return displayTypedArray(object, typedLength.result, depth, chain);
        const bufferLength = attempt(arrayBufferLength, object, []);
        if (bufferLength !== null) return "ArrayBuffer { byteLength: " + bufferLength.result + " }";
        for (let i = 0; i < boxedKinds.length; i++) {
            const primitive = attempt(boxedKinds[i][0], object, []);
            if (primitive !== null) {
                return "[" + boxedKinds[i][1] + ": " + display(primitive.result, true, depth + 1, chain) + "]";
            }
        }
        return undefined;
    }

    function displayPlainObject(object, depth, chain) {
        const prefix = constructorPrefix(object);
        const keys = ownKeys(object);
        const entries = startEntries();
        for (let index = 0; index < keys.length; index++) {
            const key = keys[index];
            const descriptor = describe(object, key);
            if (descriptor === undefined || !descriptor.enumerable) continue;
            const produce = () => displayKey(key) + ": " + displayProperty(descriptor, depth, chain);
            if (!addEntry(entries, produce)) break;
        }
        return prefix + enclose("{", "}", entries);
    }

    function displayObject(object, nested, depth, chain) {
        const kind = displayBuiltInKind(object, nested, depth, chain);
        if (kind !== undefined) return kind;
        if (isArray(object)) {
            return depth >= maxDepth ? "[Array]" : displayArray(object, depth, chain);
        }
        return depth >= maxDepth ? "[Object]" : displayPlainObject(object, depth, chain);
    }

    // `chain` lists the objects being displayed around this one, innermost first, to find cycles.
    function display(value, nested, depth, chain) {
        const primitive = displayPrimitive(value, nested);
        if (primitive !== undefined) return primitive;
        if (typeof value === "function") return displayFunction(value, nested);
        for (let link = chain; link !== null; link = link.parent) {
            if (link.value === value) return "[Circular]";
        }
        try {
            return displayObject(value, nested, depth, { value: value, parent: chain });
        } catch {
            return "[object that cannot be displayed]";
        }
    }

    return function displayText(value) {
        entriesLeft = maxEntriesInTotal;
        try {
            return display(value, false, 0, null);
        } catch {
            return "[value that cannot be displayed]";
        }
    };
})()
