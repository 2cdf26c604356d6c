// SPDX-License-Identifier: MIT
// The script host's own code in a warm engine (see ScriptHost.h). Evaluated once,
// right after the engine is made and before any other code, it seals the
// built-in objects, remembers the global object as it is, and returns the
// functions the host uses. It keeps its own references to every built-in
// function it needs: scripts may assign new values to built-in properties, and
// nothing here may run code of theirs.
(function (global) {
    "use strict";
    var ownKeys = Reflect.ownKeys;
    var getDescriptor = Reflect.getOwnPropertyDescriptor;
    var define = Reflect.defineProperty;
    var getPrototype = Reflect.getPrototypeOf;
    var isExtensible = Reflect.isExtensible;
    var apply = Reflect.apply;
    var same = Object.is;
    var seal = Object.seal;
    var freeze = Object.freeze;
    var create = Object.create;
    var globalEval = global.eval;
    var regExpExec = RegExp.prototype.exec;
    var emptyPattern = new RegExp("(?:)");

    // Every built-in object a script can reach: from the global object through
    // property values, accessor functions and prototypes, and the ones that only
    // syntax or iteration hands out.
    var seeds = [global, [][Symbol.iterator](), new Map()[Symbol.iterator](), new Set()[Symbol.iterator](),
                 ""[Symbol.iterator](), function* () {}, (function* () {})()];
    var calleeOfStrictArguments = getDescriptor((function () { return arguments; })(), "callee");
    if (calleeOfStrictArguments)
        seeds.push(calleeOfStrictArguments.get, calleeOfStrictArguments.set);
    // What only one of the engines has (async functions, matchAll).
    ["(async function () {})", "(async function* () {})", "(async function* () {})()", "''.matchAll(/x/g)"]
        .forEach(function (source) {
            try {
                seeds.push(globalEval(source));
            } catch (e) {
            }
        });

    var writableObjects = [];
    var writableKeys = [];
    var writableValues = [];
    var seen = new Set();
    var stack = seeds.slice();
    var i, j, object, keys, descriptor;
    while (stack.length) {
        object = stack.pop();
        if (object === null || (typeof object !== "object" && typeof object !== "function") || seen.has(object))
            continue;
        seen.add(object);
        stack.push(getPrototype(object));
        keys = ownKeys(object);
        for (j = 0; j < keys.length; j++) {
            descriptor = getDescriptor(object, keys[j]);
            if ("value" in descriptor) {
                stack.push(descriptor.value);
                if (descriptor.writable && object !== global) {
                    writableObjects.push(object);
                    writableKeys.push(keys[j]);
                    writableValues.push(descriptor.value);
                }
            } else {
                stack.push(descriptor.get, descriptor.set);
            }
        }
        if (object !== global)
            seal(object);
    }

    var globalPrototype = getPrototype(global);
    var globalKeys = ownKeys(global);
    var globalDescriptors = [];
    var isGlobalKey = create(null);
    for (i = 0; i < globalKeys.length; i++) {
        globalDescriptors[i] = getDescriptor(global, globalKeys[i]);
        isGlobalKey[globalKeys[i]] = true;
    }

    function sameDescriptor(a, b) {
        return same(a.value, b.value) && a.get === b.get && a.set === b.set && a.writable === b.writable &&
               a.enumerable === b.enumerable && a.configurable === b.configurable;
    }

    // The copy whose declarations the published names reach; null between copies.
    var dispatch = null;
    var published = [];
    var publishedDescriptors = [];

    // Publishes the declarations of the engine's script on the global object, once
    // per engine: accessors whose functions read and assign binding i of the copy
    // that is loaded (dispatch(0, i) and dispatch(1, i, value)); between copies they
    // read undefined. They stay for the engine's life: the global object's shape
    // never changes from one page to the next. Names the global already has (a
    // built-in the script declares again) are left alone.
    function publish(names) {
        var i, d;
        for (i = 0; i < names.length; i++) {
            if (getDescriptor(global, names[i]))
                continue;
            d = create(null);
            // Scripts can reach these functions and every page sees the same ones:
            // frozen, they can carry nothing from one page to the next.
            d.get = freeze(accessorGet(i));
            d.set = freeze(accessorSet(i));
            d.enumerable = true;
            d.configurable = true;
            if (define(global, names[i], d)) {
                published.push(names[i]);
                publishedDescriptors.push(d);
                isGlobalKey[names[i]] = true;
            }
        }
    }
    // Arrow functions: no prototype object that a page could write into.
    function accessorGet(index) {
        return () => (dispatch === null ? undefined : dispatch(0, index));
    }
    function accessorSet(index) {
        return (value) => {
            if (dispatch !== null)
                dispatch(1, index, value);
        };
    }
    function bind(copy) {
        dispatch = copy;
    }

    // Puts back what pages share. False when the global object's shape changed: a
    // property added, removed or redefined, its prototype or extensibility. Those are
    // not mended in place (deleting and redefining properties of the global object is
    // where the engine is fragile); the host makes a new engine instead. Values
    // assigned to writable built-in properties are put back.
    function restore() {
        var keys = ownKeys(global), i, current;
        dispatch = null;
        var clean = keys.length === globalKeys.length + published.length && getPrototype(global) === globalPrototype &&
                    isExtensible(global);
        for (i = 0; clean && i < keys.length; i++)
            clean = isGlobalKey[keys[i]] === true;
        for (i = 0; clean && i < globalKeys.length; i++) {
            current = getDescriptor(global, globalKeys[i]);
            if (!sameDescriptor(current, globalDescriptors[i])) {
                // A writable global given another value keeps its shape: assign it back.
                if (current.writable === true && "value" in globalDescriptors[i] &&
                    current.enumerable === globalDescriptors[i].enumerable &&
                    current.configurable === globalDescriptors[i].configurable)
                    global[globalKeys[i]] = globalDescriptors[i].value;
                else
                    clean = false;
            }
        }
        for (i = 0; clean && i < published.length; i++) {
            current = getDescriptor(global, published[i]);
            clean = current.get === publishedDescriptors[i].get && current.set === publishedDescriptors[i].set &&
                    current.enumerable === true && current.configurable === true;
        }
        for (i = 0; i < writableObjects.length; i++) {
            if (!same(writableObjects[i][writableKeys[i]], writableValues[i]))
                writableObjects[i][writableKeys[i]] = writableValues[i];
        }
        // Clears RegExp.lastMatch, RegExp.input, RegExp.$1 and the rest.
        apply(regExpExec, emptyPattern, [""]);
        return clean;
    }

    // Calls f and hands back [true, value] or [false, thrown], so that a thrown
    // non-Error value is told apart from a returned one.
    function caller(f, args) {
        try {
            return [true, apply(f, undefined, args)];
        } catch (e) {
            return [false, e];
        }
    }

    return freeze({
        restore: freeze(restore),
        publish: freeze(publish),
        bind: freeze(bind),
        caller: freeze(caller)
    });
})
