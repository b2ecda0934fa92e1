/* Every slot of every interface and every export of the module, called by a
 * host built for the MSVC ABI with no C library. The same source is built as
 * C, through the C view's tables, and as C++, through the class view (the
 * slots that only the tables list are called through them in both). Each
 * call is checked for a balanced stack, each result against the reference.
 * The module is qexml3.dll beside the host; GetDLLObject comes through the
 * import library, the other exports through GetProcAddress. */
#include <qexml3/qexml3.h>

#include "freestanding.h"

#ifdef __cplusplus
/* Both branches define the same names, so the functions below are written once and compile against
   either view of the interfaces. */
typedef qedk::IUnknown Unknown;
typedef qedk::qecom::IQEClassFactory Factory;
typedef qedk::IXMLTree3 Tree;
typedef qedk::IXMLTreeOptions Options;
typedef qedk::IXMLTreeText Text;
/* The class view passes the object implicitly. SLOT0 is separate because a call without arguments
   would leave a trailing comma in the C form of SLOT. */
#define SLOT(object, name, ...) (object)->name(__VA_ARGS__)
#define SLOT0(object, name) (object)->name()
/* The class view takes interface ids by reference, the C view by pointer; ID hides that difference
   at the call sites. */
#define ID(guid) (guid)
#define VIEW "C++"
#else
typedef qexml3_IUnknown Unknown;
typedef qexml3_ClassFactory Factory;
typedef qexml3_Tree Tree;
typedef qexml3_TreeOptions Options;
typedef qexml3_TreeText Text;
/* The C view looks the slot up in the table and passes the object explicitly. `object` is expanded
   twice, so it should be a plain variable and not an expression with side effects. */
#define SLOT(object, name, ...) (object)->lpVtbl->name((object), __VA_ARGS__)
#define SLOT0(object, name) (object)->lpVtbl->name(object)
#define ID(guid) (&(guid))
#define VIEW "C"
#endif
/* The slots that only the C view's tables list. */
#define TABLE(type, object, name, ...) ((type *)(void *)(object))->lpVtbl->name((type *)(void *)(object), __VA_ARGS__)

#ifdef __cplusplus
/* C linkage keeps the C++ build looking for the same undecorated export as the C build. */
extern "C"
#endif
    __declspec(dllimport) void *QEXML3_CALL GetDLLObject(void);

/* Compares byte by byte, as there is no memcmp to call. This is exact because the fields of a
   GUID, 4 + 2 + 2 + 8 bytes, leave no padding between them. */
static int same_guid(const qexml3_GUID *a, const qexml3_GUID *b) {
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    int i;
    for (i = 0; i < (int)sizeof *a; ++i)
        if (x[i] != y[i])
            return 0;
    return 1;
}

/* Only the length of `ascii` is compared. If `text` is shorter, its terminating zero differs from
   the expected character and ends the loop, so nothing past it is read. */
static int starts_with(const qexml3_char16 *text, const char *ascii) {
    for (; *ascii != 0; ++text, ++ascii)
        if (*text != (qexml3_char16)*ascii)
            return 0;
    return 1;
}

static void *find(void *module, const char *name) {
    void *fn = GetProcAddress(module, name);
    EXPECT(fn != 0);
    return fn;
}

/* Runs before the host has asked the module for any object, which is the state in which
   DllCanUnloadNow is expected to answer S_OK. */
static void exports(void *module) {
    const qexml3_DllCanUnloadNowFn can_unload = (qexml3_DllCanUnloadNowFn)find(module, "DllCanUnloadNow");
    const qexml3_DllRegisterServerFn register_server = (qexml3_DllRegisterServerFn)find(module, "DllRegisterServer");
    const qexml3_DllUnregisterServerFn unregister_server =
        (qexml3_DllUnregisterServerFn)find(module, "DllUnregisterServer");
    const qexml3_DllGetClassObjectFn get_class_object = (qexml3_DllGetClassObjectFn)find(module, "DllGetClassObject");
    const qexml3_GUID unknown_class = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    /* Starts as a non-null value, so finding 0 after the refused request shows that the export
       cleared the output itself. */
    void *object = &object;
    int32_t hr;
    CALLED(hr = can_unload());
    EXPECT(hr == QEXML3_S_OK);
    CALLED(hr = register_server());
    EXPECT(hr == QEXML3_S_OK);
    CALLED(hr = unregister_server());
    EXPECT(hr == QEXML3_S_OK);
    CALLED(hr = get_class_object(&unknown_class, &qexml3_IID_IClassFactory, &object));
    EXPECT(hr == QEXML3_E_INVALIDARG && object == 0);
    /* The import library bound the same export at start-up. */
    EXPECT(find(module, "GetDLLObject") == (void *)GetDLLObject);
}

/* Walks the factory's table in slot order; the trailing numbers are slot indexes. The reference
   counts are exact, so adding or dropping a call that takes a reference changes the numbers
   expected after it. */
static void factory_slots(qexml3_DllGetClassObjectFn get_class_object) {
    Factory *factory = 0;
    Unknown *same = 0;
    Tree *tree = 0;
    qexml3_GUID clsid = {0, 0, 0, {0}};
    const qexml3_char16 *name;
    int32_t hr;
    uint32_t count;
    CALLED(hr = get_class_object(&qexml3_CLSID_CRapidTree, &qexml3_IID_IQEClassFactory, (void **)&factory));
    EXPECT(hr == QEXML3_S_OK && factory != 0);
    CALLED(hr = SLOT(factory, QueryInterface, ID(qexml3_IID_IClassFactory), (void **)&same)); /* 0 */
    EXPECT(hr == QEXML3_S_OK && (void *)same == (void *)factory);
    CALLED(hr = SLOT(factory, QueryInterface, ID(qexml3_IID_IXMLTree3), (void **)&tree));
    EXPECT(hr == QEXML3_E_NOINTERFACE && tree == 0);
    CALLED(count = SLOT0(factory, AddRef)); /* 1 */
    /* One reference comes from get_class_object, one from the successful QueryInterface and one
       from this AddRef. The refused QueryInterface in between added none. */
    EXPECT(count == 3);
    CALLED(count = SLOT0(factory, Release)); /* 2 */
    EXPECT(count == 2);
    CALLED(count = SLOT0(same, Release));
    EXPECT(count == 1);
    CALLED(hr = SLOT(factory, CreateInstance, 0, ID(qexml3_IID_IXMLTree3), (void **)&tree)); /* 3 */
    EXPECT(hr == QEXML3_S_OK && tree != 0);
    /* A new tree starts with the single reference handed to the caller, so one Release brings it
       to 0. */
    CALLED(count = SLOT0(tree, Release));
    EXPECT(count == 0);
    CALLED(hr = SLOT(factory, LockServer, 1)); /* 4 */
    EXPECT(hr == QEXML3_S_OK);
    CALLED(hr = SLOT(factory, CreateInstanceEx, 0, 0, ID(qexml3_IID_IXMLTree2), (void **)&tree)); /* 5 */
    EXPECT(hr == QEXML3_S_OK && tree != 0);
    CALLED(count = SLOT0(tree, Release));
    EXPECT(count == 0);
#if defined(__cplusplus)
    /* A structure returned by value from a member function travels through a hidden pointer that
       the compiler passes after the object. This line checks that the module agrees with that
       convention. */
    CALLED(clsid = factory->GetClassIdAt(0)); /* 6: by value, MSVC's hidden result pointer */
#else
    {
        qexml3_GUID *result;
        /* C has no member functions, so the hidden pointer is written out as the first argument
           after the object, and the slot must hand the same pointer back as its result. */
        CALLED(result = SLOT(factory, GetClassIdAt, &clsid, 0));
        EXPECT(result == &clsid);
    }
#endif
    EXPECT(same_guid(&clsid, &qexml3_CLSID_CRapidTree));
    CALLED(hr = SLOT0(factory, GetClassCount)); /* 7 */
    EXPECT(hr == 1);
    CALLED(name = SLOT(factory, GetClassNameOf, ID(qexml3_CLSID_CRapidTree))); /* 8 */
    EXPECT(name != 0 && name[0] == 0);
    CALLED(hr = TABLE(qexml3_ClassFactory, factory, InitInstance, 0, 0)); /* 9 */
    EXPECT(hr == QEXML3_S_OK);
    /* A null object was accepted just above; a non-null one must be refused. The factory serves as
       the argument merely because it is an object at hand. */
    CALLED(hr = TABLE(qexml3_ClassFactory, factory, InitInstance, 0, (qexml3_IUnknown *)(void *)factory));
    EXPECT(hr == QEXML3_E_INVALIDARG);
    CALLED(hr = TABLE(qexml3_ClassFactory, factory, InitInstanceOuter, (qexml3_IUnknown *)(void *)factory)); /* 10 */
    EXPECT(hr == QEXML3_E_INVALIDARG);
    /* Reaching 0 here also shows that the trees created and the refused calls kept no reference to
       the factory. */
    CALLED(count = SLOT0(factory, Release));
    EXPECT(count == 0);
}

/* Creates the object of the second class through its own factory, then checks its five slots, the
   last two of which are reached through the C table in both builds. */
static void null_object_slots(qexml3_DllGetClassObjectFn get_class_object) {
    Factory *factory = 0;
    Unknown *object = 0, *same = 0;
    void *tree = &tree;
    int32_t hr;
    uint32_t count;
    CALLED(hr = get_class_object(&qexml3_CLSID_CNullObjcetUnkown, &qexml3_IID_IClassFactory, (void **)&factory));
    EXPECT(hr == QEXML3_S_OK && factory != 0);
    CALLED(hr = SLOT(factory, CreateInstance, 0, ID(qexml3_IID_IUnknown), (void **)&object));
    EXPECT(hr == QEXML3_S_OK && object != 0);
    /* The factory is gone before the object is used, so the object must not depend on it staying
       alive. */
    CALLED(count = SLOT0(factory, Release));
    EXPECT(count == 0);
    CALLED(hr = SLOT(object, QueryInterface, ID(qexml3_IID_IUnknown), (void **)&same)); /* 0 */
    EXPECT(hr == QEXML3_S_OK && same == object);
    CALLED(hr = SLOT(object, QueryInterface, ID(qexml3_IID_IXMLTree3), &tree));
    EXPECT(hr == QEXML3_E_NOINTERFACE && tree == 0);
    CALLED(count = SLOT0(object, AddRef)); /* 1 */
    /* CreateInstance, QueryInterface and AddRef account for one reference each. */
    EXPECT(count == 3);
    CALLED(count = SLOT0(object, Release)); /* 2 */
    EXPECT(count == 2);
    CALLED(hr = TABLE(qexml3_NullObject, object, InitInstance, 0, 0)); /* 3 */
    EXPECT(hr == QEXML3_S_OK);
    CALLED(hr = TABLE(qexml3_NullObject, object, InitInstanceOuter, (qexml3_IUnknown *)(void *)object)); /* 4 */
    EXPECT(hr == QEXML3_E_INVALIDARG);
    CALLED(count = SLOT0(same, Release));
    EXPECT(count == 1);
    CALLED(count = SLOT0(object, Release));
    EXPECT(count == 0);
}

/* Expects to be entered with exactly one reference on the tree and leaves it with one. The options
   interface belongs to the same object, so its AddRef and Release move the tree's own count. */
static void options_slots(Tree *tree) {
    Options *options = 0;
    Unknown *unknown = 0, *tree_unknown = 0;
    qexml3_char16 message[32];
    int32_t hr, line = 0, column = 0, written = 0;
    int64_t offset = 0;
    uint32_t count;
    const uint32_t flags = QEXML3_QUIET | QEXML3_KEEP_COMMENTS;
    CALLED(hr = SLOT(tree, QueryInterface, ID(qexml3_IID_IXMLTreeOptions), (void **)&options));
    EXPECT(hr == QEXML3_S_OK && options != 0);
    CALLED(hr = SLOT(options, QueryInterface, ID(qexml3_IID_IUnknown), (void **)&unknown)); /* 0 */
    CALLED(hr = SLOT(tree, QueryInterface, ID(qexml3_IID_IUnknown), (void **)&tree_unknown));
    /* COM identity: asking any interface of an object for IUnknown must give the same pointer,
       which is how a host can tell that two interfaces belong to one object. */
    EXPECT(hr == QEXML3_S_OK && unknown == tree_unknown);
    CALLED(count = SLOT0(unknown, Release));
    CALLED(count = SLOT0(tree_unknown, Release));
    CALLED(count = SLOT0(options, AddRef)); /* 1 */
    EXPECT(count == 3);
    CALLED(count = SLOT0(options, Release)); /* 2 */
    EXPECT(count == 2);
    CALLED(hr = SLOT(options, SetReadOptions, flags)); /* 3 */
    EXPECT(hr == 1);
    /* An unknown flag is refused with 0, and the GetReadOptions that follows shows that the
       refusal left the earlier flags in place. */
    CALLED(hr = SLOT(options, SetReadOptions, 0x80000000u));
    EXPECT(hr == 0);
    CALLED(count = SLOT0(options, GetReadOptions)); /* 4 */
    EXPECT(count == flags);
    CALLED(hr = SLOT(tree, LoadFromString, u"<r>\n<a x/></r>"));
    EXPECT(hr == 0);
    CALLED(hr = SLOT(options, GetLastLoadError, message, 32, &written)); /* 5 */
    /* The count includes the terminating zero: "expected =" has 10 characters, so 11 are written.
       Here 0 means success, unlike the setters, which answer 1. */
    EXPECT(hr == 0 && written == 11 && host_same(message, "expected ="));
    CALLED(hr = SLOT(options, GetLastLoadErrorPosition, &line, &column, &offset)); /* 6 */
    /* The error is at the slash after x. Counting from 0, the line feed is unit 3 and the slash
       unit 8; on the second line, counting from 1, the slash is column 5. */
    EXPECT(hr == 1 && line == 2 && column == 5 && offset == 8);
    /* The same tree goes on to text_slots, which should not run under the flags set here. */
    CALLED(hr = SLOT(options, SetReadOptions, 0));
    CALLED(count = SLOT0(options, Release));
    EXPECT(count == 1);
}

/* Compares the decoded view of text and attributes with the raw one that the tree interface
   returns. Like options_slots, it starts and ends with one reference on the tree. */
static void text_slots(Tree *tree) {
    Text *text = 0;
    Unknown *unknown = 0, *tree_unknown = 0;
    qexml3_NodeHandle root, none;
    qexml3_char16 buffer[16];
    const qexml3_char16 *value;
    int32_t hr, written = 0;
    uint32_t count;
    CALLED(hr = SLOT(tree, QueryInterface, ID(qexml3_IID_IXMLTreeText), (void **)&text));
    EXPECT(hr == QEXML3_S_OK && text != 0);
    CALLED(hr = SLOT(text, QueryInterface, ID(qexml3_IID_IUnknown), (void **)&unknown)); /* 0 */
    CALLED(hr = SLOT(tree, QueryInterface, ID(qexml3_IID_IUnknown), (void **)&tree_unknown));
    EXPECT(hr == QEXML3_S_OK && unknown == tree_unknown);
    CALLED(count = SLOT0(unknown, Release));
    CALLED(count = SLOT0(tree_unknown, Release));
    CALLED(count = SLOT0(text, AddRef)); /* 1 */
    EXPECT(count == 3);
    CALLED(count = SLOT0(text, Release)); /* 2 */
    EXPECT(count == 2);
    /* The undeclared entity does not stop the load. It matters only when the text is decoded,
       which lets one document serve both the successful and the refused case. */
    CALLED(hr = SLOT(tree, LoadFromString, u"<r a=\"1 &lt; 2\">x &#65; y<none>&undeclared;</none></r>"));
    EXPECT(hr == 1);
    CALLED(root = SLOT(tree, FindNodeByPath, 0, u"r", 0));
    CALLED(none = SLOT(tree, FindNodeByPath, 0, u"r\\none", 0));
    CALLED(hr = SLOT(text, GetNodeTextUnescaped, root, buffer, 16, &written)); /* 3 */
    /* "x &#65; y" decodes to the five characters "x A y", and the terminating zero makes 6. */
    EXPECT(hr == 0 && written == 6 && host_same(buffer, "x A y"));
    CALLED(hr = SLOT(text, GetNodeTextUnescaped, none, buffer, 16, &written));
    /* The buffer still held "x A y" from the call before, so an empty string here shows that the
       refusal cleared it. */
    EXPECT(hr == QEXML3_TEXT_UNDECODABLE && written == 0 && buffer[0] == 0);
    CALLED(hr = SLOT(text, GetAttributeValueUnescaped, root, u"a", buffer, 16, &written)); /* 5 */
    EXPECT(hr == 0 && written == 6 && host_same(buffer, "1 < 2"));
    CALLED(hr = SLOT(text, SetNodeTextEscaped, root, u"a<b")); /* 4 */
    CALLED(value = SLOT(tree, GetNodeText, root));
    /* GetNodeText returns the stored markup without decoding it, so the escape is visible. `hr` is
       still the setter's answer, because the read stored its result in `value`. */
    EXPECT(hr == 1 && host_same(value, "a&lt;b"));
    CALLED(hr = SLOT(text, SetAttributeValueEscaped, root, u"a", u"x>y")); /* 6 */
    CALLED(value = SLOT(tree, GetAttributeValue, root, u"a"));
    EXPECT(hr == 1 && host_same(value, "x&gt;y"));
    CALLED(count = SLOT0(text, Release));
    EXPECT(count == 1);
}

/* One document is carried through the whole function, and later checks depend on earlier edits:
   entry is renamed and given text here, then looked up again after the save and reload near the
   end. */
static void tree_slots(Tree *tree) {
    qexml3_NodeHandle document, config, server, item, entry, made, before, copy;
    Tree *same = 0;
    void *none = &none;
    qexml3_char16 name[16], text[96];
    const qexml3_char16 *value;
    int32_t hr, written = 0, needed;
    uint32_t count;

    CALLED(hr = SLOT(tree, QueryInterface, ID(qexml3_IID_IXMLTree2), (void **)&same)); /* 0 */
    EXPECT(hr == QEXML3_S_OK && same == tree);
    CALLED(hr = SLOT(tree, QueryInterface, ID(qexml3_IID_IQEClassFactory), &none));
    EXPECT(hr == QEXML3_E_NOINTERFACE && none == 0);
    CALLED(count = SLOT0(tree, AddRef)); /* 1 */
    /* The caller's reference, the one behind `same` and this AddRef make three; the two releases
       that follow restore the caller's single one. */
    EXPECT(count == 3);
    CALLED(count = SLOT0(tree, Release)); /* 2 */
    CALLED(count = SLOT0(same, Release));
    EXPECT(count == 1);

    CALLED(hr = SLOT(tree, LoadFromString, /* 25 */
                     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     u"<config><server host=\"example.org\" port=\"8080\"/><item>one</item><item>two</item></config>"));
    EXPECT(hr == 1);
    CALLED(document = SLOT0(tree, GetDocumentNode)); /* 3 */
    EXPECT(document != 0);
    CALLED(server = SLOT(tree, FindNodeByPath, 0, u"config\\server", 0)); /* 5 */
    CALLED(config = SLOT(tree, GetParentNode, server));                   /* 4 */
    EXPECT(server != 0 && config != 0);
    /* The parent of the top element is the document node itself, not null. */
    CALLED(made = SLOT(tree, GetParentNode, config));
    EXPECT(made == document);
    CALLED(item = SLOT(tree, GetFirstChildElement, config, u"item")); /* 6 */
    CALLED(entry = SLOT(tree, GetNextSiblingElement, item, u"item")); /* 7 */
    EXPECT(item != 0 && entry != 0 && entry != item);
    CALLED(made = TABLE(qexml3_Tree, tree, GetPrevSiblingElement, entry, 0)); /* 34 */
    EXPECT(made == item);
    /* A null name matches every element, so server and the two items give 3. */
    CALLED(hr = SLOT(tree, GetChildElementCount, config, 0)); /* 28 */
    EXPECT(hr == 3);
    CALLED(value = SLOT(tree, GetNodeText, item)); /* 12 */
    EXPECT(host_same(value, "one"));
    CALLED(value = SLOT(tree, GetNodeName, server)); /* 13 */
    EXPECT(host_same(value, "server"));
    /* Indexes start at 0, so 1 is the port attribute. The value is the return value, while the
       name is copied into the caller's buffer. */
    CALLED(value = SLOT(tree, GetAttributeAt, server, 1, name, 16)); /* 14 */
    EXPECT(host_same(value, "8080") && host_same(name, "port"));
    CALLED(value = SLOT(tree, GetAttributeValue, server, u"host")); /* 15 */
    EXPECT(host_same(value, "example.org"));
    CALLED(hr = SLOT(tree, GetAttributeInt, server, u"port")); /* 16 */
    EXPECT(hr == 8080);
    CALLED(hr = SLOT(tree, GetAttributeCount, server)); /* 17 */
    EXPECT(hr == 2);

    CALLED(hr = SLOT(tree, SetNodeName, entry, u"entry")); /* 19 */
    EXPECT(hr == 1);
    CALLED(hr = SLOT(tree, SetNodeText, entry, u"three")); /* 20 */
    EXPECT(hr == 1);
    CALLED(hr = SLOT(tree, SetAttributeValue, server, u"user", u"admin")); /* 21 */
    EXPECT(hr == 1);
    /* Replaces the existing attribute where it stands, so port keeps its place between host and
       user in the text printed later. */
    CALLED(hr = SLOT(tree, SetAttributeInt, server, u"port", -9090)); /* 22 */
    CALLED(needed = SLOT(tree, GetAttributeInt, server, u"port"));
    EXPECT(hr == 1 && needed == -9090);
    CALLED(made = SLOT(tree, SetNodeComment, server, u" the server ")); /* 23 */
    EXPECT(made != 0);
    CALLED(value = SLOT(tree, GetNodeComment, server)); /* 18 */
    EXPECT(host_same(value, " the server "));
    CALLED(made = SLOT(tree, InsertElementAfter, server, u"after")); /* 8 */
    CALLED(value = SLOT(tree, GetNodeName, SLOT(tree, GetNextSiblingElement, server, 0)));
    EXPECT(made != 0 && host_same(value, "after"));
    CALLED(before = SLOT(tree, InsertElementBefore, server, u"before")); /* 9 */
    /* The comment set on server is a node too, but this slot returns elements only, so the answer
       is the new element. */
    CALLED(made = TABLE(qexml3_Tree, tree, GetPrevSiblingElement, server, 0));
    EXPECT(before != 0 && made == before);
    /* The handle in `before` is dead after this and is not used again. */
    CALLED(hr = SLOT(tree, DeleteNode, before)); /* 11 */
    EXPECT(hr == 1);
    CALLED(made = SLOT(tree, AppendChildElement, config, u"last")); /* 10 */
    EXPECT(made != 0);
    /* Source and destination are in the same tree. The copy keeps its name, so config now has two
       children called server. */
    CALLED(copy = SLOT(tree, AppendNodeCopy, config, server)); /* 32 */
    CALLED(hr = SLOT(tree, GetChildElementCount, config, u"server"));
    EXPECT(copy != 0 && hr == 2);
    /* Returns nothing to compare, so the balanced stack is the whole check. */
    CALLED(SLOT(tree, Reserved1, 7));      /* 29 */
    CALLED(hr = SLOT(tree, Reserved2, 7)); /* 31 */
    EXPECT(hr == 0);
    CALLED(hr = TABLE(qexml3_Tree, tree, InitInstance, 0, 0)); /* 33 */
    EXPECT(hr == 0);

    /* With no buffer the slot only measures and returns the size needed, terminator included. The
       next call must then report the same number as written, and 96 units must be enough for it. */
    CALLED(needed = SLOT(tree, GetXmlText, server, 0, 0, 0)); /* 30 */
    EXPECT(needed > 1 && needed <= 96);
    CALLED(hr = SLOT(tree, GetXmlText, server, text, 96, &written));
    EXPECT(hr == 0 && written == needed);
    EXPECT(starts_with(text, "<server host=\"example.org\" port=\"-9090\" user=\"admin\""));

    CALLED(hr = SLOT(tree, SetFilePath, u"every_slot.xml")); /* 27 */
    EXPECT(hr == 1);
    CALLED(hr = SLOT(tree, SaveToFile, u"every_slot.xml")); /* 26 */
    EXPECT(hr == 1);
    /* Loading replaces the document, so the node handles taken above belong to the old one. The
       entry is therefore found again by path, and its text shows that the edits reached the file. */
    CALLED(hr = SLOT(tree, LoadFromFile, u"every_slot.xml")); /* 24 */
    EXPECT(hr == 1);
    CALLED(value = SLOT(tree, GetNodeText, SLOT(tree, FindNodeByPath, 0, u"config\\entry", 0)));
    EXPECT(host_same(value, "three"));
    CALLED(hr = SLOT(tree, GetChildElementCount, 0, 0));
    /* A null node stands for the document, whose only element child is config. */
    EXPECT(hr == 1);
    DeleteFileW((const uint16_t *)u"every_slot.xml");
}

#ifdef __cplusplus
/* Entry point of the host: it runs in place of the C start-up code and needs an undecorated name.
   The groups share one tree, so each must hand it back with a single reference. */
extern "C"
#endif
    void
    host_entry(void) {
    /* The import library has already brought the module in at start-up. This call yields the
       handle that GetProcAddress needs, and the FreeLibrary below balances it. */
    void *module = LoadLibraryW((const uint16_t *)u"qexml3.dll");
    qexml3_DllGetClassObjectFn get_class_object;
    Tree *tree;
    uint32_t count;
    EXPECT(module != 0);
    exports(module);
    get_class_object = (qexml3_DllGetClassObjectFn)find(module, "DllGetClassObject");
    factory_slots(get_class_object);
    null_object_slots(get_class_object);
    CALLED(tree = (Tree *)GetDLLObject());
    EXPECT(tree != 0);
    tree_slots(tree);
    options_slots(tree);
    text_slots(tree);
    /* Reaching 0 confirms that the three groups before it gave back every reference they took on
       the tree. */
    CALLED(count = SLOT0(tree, Release));
    EXPECT(count == 0);
    FreeLibrary(module);
    host_print(VIEW " host, ");
    /* Pointer size in bits, so the report says 32 or 64 for the build that ran. */
    host_print_number((int32_t)(sizeof(void *) * 8));
    host_print("-bit MSVC ABI: ");
    host_print_number(host_checked_calls);
    host_print(" calls with a balanced stack, every result as expected\n");
    /* There is no C runtime to return to, so the process is ended explicitly. */
    ExitProcess(0);
}
