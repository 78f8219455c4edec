#!/usr/bin/env python3
"""Writes the host driver's GLES entry points from the Khronos registry.

    gen_gles.py GL_XML RECORDED_SOURCE OUT_HEADER OUT_SOURCE OUT_RECORDED_LIST

Every command of OpenGL ES 2.0 to 3.2 and of the extensions the registry
lists for GLES 2 and later is one entry, in name order. From that one list
come the entry enumeration and its name table, a typed caller of the system's
function for each entry, and the driver's own function of each name: the core
ones exported (as the system's libGLESv2 exports them), the extension ones
reached through eglGetProcAddress only. An entry whose name RECORDED_SOURCE
defines with HOST_GL_RECORDED(name) calls that definition; every other entry
forwards unchanged.

FAMILIES below sorts the registry's functions by what they do. A function of
a recorded family that RECORDED_SOURCE does not record, or a recorded one in
no recorded family, fails the build: a new form of a draw, copy or read
cannot go to the system unseen. OUT_RECORDED_LIST names each recorded
function with its family, one a line, for the tests.
"""
import re
import sys
import xml.etree.ElementTree as ET

# What each GLES function does, by name: the first pattern that matches the
# whole name decides. A family of None is not recorded, with the reason.
FAMILIES = (
    (None, r"glDrawBuffers\w*", "chooses the draw buffers; draws nothing"),
    (None, r"gl(Multi)?DrawMeshTasks\w*", "mesh-shader draws: no mode, vertices or instances for a draw record"),
    (None, r"glDrawVkImageNV", "draws a Vulkan image: no GL object or vertices for a draw record"),
    (None, r"glClear(Color|Depthf|Stencil)", "sets a clear value; clears nothing"),
    (None, r"glClearPixelLocalStorage\w*", "clears pixel local storage, which is no attachment"),
    (None, r"glResolveDepthValuesNV", "rewrites depth in place; no resource to resolve into"),
    (None, r"glCopyPathNV", "copies a path object, not an image or a buffer"),
    (None, r"glEGLImageTarget\w*", "storage from an EGL image, whose size the driver does not know"),
    (None, r"gl(Named)?BufferStorage(External|Mem)\w*", "buffer storage in imported memory; nothing uploaded"),
    ("draw", r"gl(Multi)?Draw(Arrays|Elements|RangeElements|TransformFeedback)\w*", None),
    ("dispatch", r"glDispatchCompute\w*", None),
    ("clear", r"glClear(Buffer\w+|Tex\w+)?", None),
    ("copy", r"gl(Copy(Buffer|Image|Tex|Texture)\w*|BlitFramebuffer\w*)", None),
    ("resolve", r"glResolveMultisampleFramebuffer\w*", None),
    ("read", r"gl(Readn?Pixels\w*|ExtGetTexSubImage\w*)", None),
    ("update", r"gl((Compressed)?Tex(Sub)?Image[23]D\w*|Buffer(Sub)?Data|BufferStorageEXT)", None),
    ("attach", r"glFramebuffer(Texture|Renderbuffer)\w*", None),
    # Recorded for what they tell the passes: sizes, bindings, flushes.
    ("define", r"gl(Tex|Texture|Renderbuffer|NamedRenderbuffer)Storage\w*", None),
    ("bind", r"gl(BindFramebuffer|DeleteFramebuffers)", None),
    ("viewport", r"glViewport", None),
    ("flush", r"gl(Flush|Finish)", None),
)


def family_of(name):
    for family, pattern, reason in FAMILIES:
        if re.fullmatch(pattern, name):
            return family, reason
    return None, None


def text_without_name(element):
    parts = []
    for node in element.iter():
        if node.tag == "name":
            parts.append(" ")
        else:
            parts.append(node.text or "")
        if node is not element:
            parts.append(node.tail or "")
    return " ".join("".join(parts).split())


def main():
    if len(sys.argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    xml_path, recorded_path, out_header, out_source, out_list = sys.argv[1:]
    root = ET.parse(xml_path).getroot()

    commands = {}
    for command in root.find("commands"):
        proto = command.find("proto")
        name = proto.find("name").text
        result = text_without_name(proto)
        params = []
        for param in command.findall("param"):
            if param.get("api") not in (None, "gles2"):
                continue
            pname = param.find("name").text
            full = "".join(param.itertext())
            # The type is everything but the name; the name comes last in C.
            ptype = text_without_name(param)
            params.append((ptype, pname, " ".join(full.split())))
        commands[name] = (result, params)

    core = set()
    for feature in root.findall("feature"):
        if feature.get("api") != "gles2":
            continue
        for require in feature.findall("require"):
            if require.get("api") not in (None, "gles2"):
                continue
            core.update(c.get("name") for c in require.findall("command"))
    extension = set()
    for ext in root.find("extensions"):
        if "gles2" not in ext.get("supported", "").split("|"):
            continue
        for require in ext.findall("require"):
            if require.get("api") not in (None, "gles2"):
                continue
            extension.update(c.get("name") for c in require.findall("command"))
    extension -= core

    recorded_text = open(recorded_path, encoding="utf-8").read()
    recorded = set(re.findall(r"^HOST_GL_RECORDED\((gl\w+)\)", recorded_text, re.M))
    unknown = recorded - core - extension
    if unknown:
        sys.stderr.write("gen_gles.py: %s: not GLES commands: %s\n" % (recorded_path, ", ".join(sorted(unknown))))
        return 1

    names = sorted(core | extension)
    families = {name: family_of(name)[0] for name in names}
    missing = [name for name in names if families[name] is not None and name not in recorded]
    unsorted = sorted(name for name in recorded if families[name] is None)
    for name in missing:
        sys.stderr.write("gen_gles.py: %s: %s (%s) is not recorded\n" % (recorded_path, name, families[name]))
    for name in unsorted:
        sys.stderr.write("gen_gles.py: %s: %s is recorded but in no recorded family of FAMILIES\n"
                         % (recorded_path, name))
    if missing or unsorted:
        return 1

    def signature(name):
        result, params = commands[name]
        decl = ", ".join(full for _, _, full in params) or "void"
        args = ", ".join(pname for _, pname, _ in params)
        ret = "" if result == "void" else "return "
        return result, decl, args, ret

    h = []
    h.append("// Generated by gen_gles.py from the Khronos registry; do not edit.")
    h.append("#pragma once")
    h.append("#include \"gles_types.h\"")
    h.append("namespace host_driver {")
    h.append("enum GlEntry : uint32_t {")
    for name in names:
        h.append("  GlEntry_%s," % name)
    h.append("  GlEntryCount")
    h.append("};")
    h.append("extern const char* const g_glNames[GlEntryCount];  // in name order")
    h.append("extern void* const g_glEntryPoints[GlEntryCount];   // the driver's function of each name")
    h.append("extern const bool g_glRecorded[GlEntryCount];       // recorded in the binary log")
    h.append("// The system's function of each entry, looked up at its first call")
    h.append("// (gles_system.cpp); a function doing nothing when the system has none.")
    h.append("extern std::atomic<void*> g_glSystem[GlEntryCount];")
    h.append("void* ResolveGl(uint32_t entry);")
    h.append("inline void* GlSystem(uint32_t entry) {")
    h.append("  void* function = g_glSystem[entry].load(std::memory_order_relaxed);")
    h.append("  return function != nullptr ? function : ResolveGl(entry);")
    h.append("}")
    h.append("// Each entry's system function with its own types.")
    for name in names:
        result, decl, args, ret = signature(name)
        h.append("inline %s Sys_%s(%s) { %sreinterpret_cast<%s (GL_APIENTRY*)(%s)>(GlSystem(GlEntry_%s))(%s); }"
                 % (result, name, decl, ret, result, decl, name, args))
    h.append("// The recorded entries, defined with HOST_GL_RECORDED(name) { body }.")
    for name in names:
        if name in recorded:
            result, decl, args, _ = signature(name)
            h.append("%s Recorded_%s(%s);" % (result, name, decl))
            h.append("#define HOST_GL_SIGNATURE_%s %s Recorded_%s(%s)" % (name, result, name, decl))
    h.append("#define HOST_GL_RECORDED(name) HOST_GL_SIGNATURE_##name")
    h.append("}  // namespace host_driver")

    c = []
    c.append("// Generated by gen_gles.py from the Khronos registry; do not edit.")
    c.append("#include \"gles_entries.h\"")
    # Each function is host_gl_<name>, hidden, so that the table's addresses
    # are the driver's own even where another library in the process exports
    # the same name; the core ones are exported under their names as aliases.
    c.append("#define HOST_GL_OWN extern \"C\" __attribute__((visibility(\"hidden\")))")
    c.append("#define HOST_GL_EXPORT(name) extern \"C\" __attribute__((visibility(\"default\"), alias(#name)))")
    for name in names:
        result, decl, args, ret = signature(name)
        target = ("host_driver::Recorded_%s" if name in recorded else "host_driver::Sys_%s") % name
        c.append("HOST_GL_OWN %s GL_APIENTRY host_gl_%s(%s) { %s%s(%s); }" % (result, name, decl, ret, target, args))
        if name in core:
            c.append("HOST_GL_EXPORT(host_gl_%s) %s GL_APIENTRY %s(%s);" % (name, result, name, decl))
    c.append("namespace host_driver {")
    c.append("const char* const g_glNames[GlEntryCount] = {")
    for name in names:
        c.append("    \"%s\"," % name)
    c.append("};")
    c.append("void* const g_glEntryPoints[GlEntryCount] = {")
    for name in names:
        c.append("    reinterpret_cast<void*>(&::host_gl_%s)," % name)
    c.append("};")
    c.append("const bool g_glRecorded[GlEntryCount] = {")
    for name in names:
        c.append("    %s," % ("true" if name in recorded else "false"))
    c.append("};")
    c.append("}  // namespace host_driver")

    listed = ["%s %s" % (name, families[name]) for name in names if name in recorded]
    for path, lines in ((out_header, h), (out_source, c), (out_list, listed)):
        with open(path, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
