/*
 * qexml3: an editable XML document behind a fixed binary interface.
 *
 * This header is all a host needs. From C++ it declares the interfaces as
 * classes with pure virtual operations (namespaces qedk and qedk::qecom);
 * from C it declares each object as a structure whose first field points to
 * a table of function pointers. Both views describe the same tables: slot N
 * is the N-th pointer of an object's table, and the object pointer is the
 * first argument of every operation.
 *
 * Wide strings are NUL-terminated UTF-16 (qexml3_char16: char16_t in C++,
 * uint_least16_t in C, the type that C11's <uchar.h> calls char16_t, so u""
 * literals fit). A NodeHandle names a node of one tree; null means "none" in
 * results and, for most operations, the document node in arguments.
 *
 * The header is C++11 and C99 or later; it needs no C library beyond
 * <stdint.h>.
 */
#ifndef QEXML3_QEXML3_H
#define QEXML3_QEXML3_H

#include <stdint.h>

/* The version of the module that this header describes. */
#define QEXML3_VERSION_MAJOR 1
#define QEXML3_VERSION_MINOR 0
#define QEXML3_VERSION_PATCH 0

#ifdef __cplusplus
typedef char16_t qexml3_char16;
#else
typedef uint_least16_t qexml3_char16;
/* C11 hosts get char16_t and u"" as before where the C library has them. */
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && defined(__has_include)
#if __has_include(<uchar.h>)
#include <uchar.h>
#endif
#endif
#endif

/* Calling convention of every operation and export. */
#if defined(_WIN32)
#define QEXML3_CALL __stdcall
#else
#define QEXML3_CALL
#endif

/*
 * g++ for Windows (32- and 64-bit) passes the hidden result pointer of a
 * member function that returns a structure before the object pointer,
 * unlike the platform's compiler, which passes it after. The slot that returns a GUID is therefore declared
 * in the explicit form (object, result pointer, index) for g++ there, so
 * that both compilers build the same table.
 */
#if defined(_WIN32) && !defined(_MSC_VER)
#define QEXML3_GUID_RESULT_BY_POINTER 1
#else
#define QEXML3_GUID_RESULT_BY_POINTER 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A class or interface identifier, compared over all 16 bytes. */
typedef struct qexml3_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} qexml3_GUID;

/* A node of a tree, opaque to the host. */
typedef struct qexml3_Node *qexml3_NodeHandle;

/* Status codes of the component operations (HRESULT, tested by sign). */
#define QEXML3_S_OK ((int32_t)0)
#define QEXML3_E_NOINTERFACE ((int32_t)0x80004002u)
#define QEXML3_E_INVALIDARG ((int32_t)0x80070057u)
#define QEXML3_E_UNEXPECTED ((int32_t)0x8000FFFFu)
#define QEXML3_E_OUTOFMEMORY ((int32_t)0x8007000Eu)

/* What GetXmlText answers when the text could not be made (out of memory, or
   too long for an int32_t size): neither 0 (the whole text is in the buffer)
   nor a size to ask for. */
#define QEXML3_TEXT_FAILED ((int32_t)-1)

/* What the text interface's readers answer for a text that holds a
   reference they cannot replace (an entity that is not declared in the
   internal subset, external, or holds markup): the buffer is emptied. */
#define QEXML3_TEXT_UNDECODABLE ((int32_t)-2)

/* clang-format off */
#define QEXML3_DEFINE_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    static const qexml3_GUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

QEXML3_DEFINE_GUID(qexml3_IID_IUnknown,        0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
QEXML3_DEFINE_GUID(qexml3_IID_IClassFactory,   0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
QEXML3_DEFINE_GUID(qexml3_IID_IQEClassFactory, 0x6966E385, 0xDBFA, 0x4131, 0xA2, 0x9E, 0xD0, 0xE9, 0x46, 0x4F, 0x3F, 0x53);
QEXML3_DEFINE_GUID(qexml3_IID_IXMLTree2,       0xA125909B, 0x9C40, 0x4762, 0x86, 0x09, 0xF1, 0x66, 0xB5, 0x8E, 0x43, 0x32);
QEXML3_DEFINE_GUID(qexml3_IID_IXMLTree3,       0x6D16D8C8, 0xC3D6, 0x4CF1, 0x91, 0xB7, 0xB0, 0xB7, 0x10, 0x44, 0x80, 0x8A);
QEXML3_DEFINE_GUID(qexml3_IID_IXMLTreeOptions, 0x6F684259, 0x2592, 0x4A63, 0xA4, 0x3A, 0x71, 0x93, 0x22, 0x07, 0x2C, 0x3F);
QEXML3_DEFINE_GUID(qexml3_IID_IXMLTreeText,    0x373C6FDE, 0x8E64, 0x433D, 0x89, 0x66, 0xD8, 0xE4, 0xE5, 0xA8, 0x99, 0x30);
QEXML3_DEFINE_GUID(qexml3_CLSID_CRapidTree,    0x35FD921E, 0xB758, 0x46D8, 0xB0, 0xAA, 0xFC, 0xD0, 0x33, 0xB0, 0xE6, 0x6D);
QEXML3_DEFINE_GUID(qexml3_CLSID_CNullObjcetUnkown, 0xE9678781, 0xA3CB, 0x46FB, 0x91, 0x21, 0x3E, 0xD2, 0x2C, 0x24, 0xCF, 0xAD);
/* clang-format on */

/*
 * Read options of a tree (IXMLTreeOptions, slot 3). They take effect from
 * the next load or print; 0, the default, reads and prints documents as the
 * fixed interfaces describe.
 */
#define QEXML3_KEEP_COMMENTS 0x1u                /* comments become comment nodes where they stand */
#define QEXML3_KEEP_DOCTYPE 0x2u                 /* the DOCTYPE declaration becomes a doctype node */
#define QEXML3_KEEP_PROCESSING_INSTRUCTIONS 0x4u /* processing instructions become PI nodes */
#define QEXML3_KEEP_TEXT_LAYOUT 0x8u             /* whitespace in mixed content is kept and printed as it is */
/* A load also fails where the text is not well-formed XML 1.0 for a
   processor that reads no external entity: the internal subset by XML's
   grammar, entities declared, parsed and not recursive, characters and
   character references that XML allows (a NUL character included), the XML
   declaration, comments, processing instructions, "]]>" in text, and the
   rules above the fixed grammar's (end tags, one root, repeated attributes,
   names, references); docs/reference.md lists the messages. */
#define QEXML3_STRICT 0x10u
#define QEXML3_QUIET 0x20u /* a failed load prints nothing on standard output */
/* Files are read and written in the encoding that XML's rules give them:
   LoadFromFile by the byte order mark, the first bytes or the declaration,
   failing on bytes the encoding does not allow; SaveToFile in the encoding
   the declaration names (UTF-8 without one), with character references for
   what that encoding cannot hold. */
#define QEXML3_XML_ENCODINGS 0x40u
/* The document keeps its form (and every QEXML3_KEEP_ flag is implied): a
   save or GetXmlText of what the host has not changed gives back what was
   read, byte for byte in the encoding it was read in; what the host changes
   is printed in the module's form, fitted to its neighbours. */
#define QEXML3_KEEP_FORM 0x80u

/* ---- C view of the tables ------------------------------------------------ */

typedef struct qexml3_IUnknown qexml3_IUnknown;
typedef struct qexml3_IUnknownVtbl {
    int32_t(QEXML3_CALL *QueryInterface)(qexml3_IUnknown *This, const qexml3_GUID *riid, void **ppv);
    uint32_t(QEXML3_CALL *AddRef)(qexml3_IUnknown *This);
    uint32_t(QEXML3_CALL *Release)(qexml3_IUnknown *This);
} qexml3_IUnknownVtbl;
struct qexml3_IUnknown {
    const qexml3_IUnknownVtbl *lpVtbl;
};

/* The table of a null object: IUnknown, then its two creation hooks. */
typedef struct qexml3_NullObject qexml3_NullObject;
typedef struct qexml3_NullObjectVtbl {
    int32_t(QEXML3_CALL *QueryInterface)(qexml3_NullObject *This, const qexml3_GUID *riid, void **ppv);
    uint32_t(QEXML3_CALL *AddRef)(qexml3_NullObject *This);
    uint32_t(QEXML3_CALL *Release)(qexml3_NullObject *This);
    int32_t(QEXML3_CALL *InitInstance)(qexml3_NullObject *This, void *initArg, qexml3_IUnknown *outer);
    int32_t(QEXML3_CALL *InitInstanceOuter)(qexml3_NullObject *This, qexml3_IUnknown *outer);
} qexml3_NullObjectVtbl;
struct qexml3_NullObject {
    const qexml3_NullObjectVtbl *lpVtbl;
};

/* The table of a class factory: IClassFactory (0-4), IQEClassFactory (5-8),
 * then the factory's own creation hooks (9, 10). */
typedef struct qexml3_ClassFactory qexml3_ClassFactory;
typedef struct qexml3_ClassFactoryVtbl {
    int32_t(QEXML3_CALL *QueryInterface)(qexml3_ClassFactory *This, const qexml3_GUID *riid, void **ppv);
    uint32_t(QEXML3_CALL *AddRef)(qexml3_ClassFactory *This);
    uint32_t(QEXML3_CALL *Release)(qexml3_ClassFactory *This);
    int32_t(QEXML3_CALL *CreateInstance)(qexml3_ClassFactory *This, qexml3_IUnknown *outer, const qexml3_GUID *riid,
                                         void **ppv);
    int32_t(QEXML3_CALL *LockServer)(qexml3_ClassFactory *This, int32_t lock);
    int32_t(QEXML3_CALL *CreateInstanceEx)(qexml3_ClassFactory *This, void *initArg, qexml3_IUnknown *outer,
                                           const qexml3_GUID *riid, void **ppv);
#if defined(_WIN32)
    /* The platform's convention for a structure result: its address follows
     * the object pointer and is returned. */
    qexml3_GUID *(QEXML3_CALL *GetClassIdAt)(qexml3_ClassFactory *This, qexml3_GUID *result, int32_t index);
#else
    qexml3_GUID (*GetClassIdAt)(qexml3_ClassFactory *This, int32_t index);
#endif
    int32_t(QEXML3_CALL *GetClassCount)(qexml3_ClassFactory *This);
    const qexml3_char16 *(QEXML3_CALL *GetClassNameOf)(qexml3_ClassFactory *This, const qexml3_GUID *clsid);
    int32_t(QEXML3_CALL *InitInstance)(qexml3_ClassFactory *This, void *initArg, qexml3_IUnknown *outer);
    int32_t(QEXML3_CALL *InitInstanceOuter)(qexml3_ClassFactory *This, qexml3_IUnknown *outer);
} qexml3_ClassFactoryVtbl;
struct qexml3_ClassFactory {
    const qexml3_ClassFactoryVtbl *lpVtbl;
};

/* The table of a tree object. Slots 0-29 are IXMLTree2, 0-32 IXMLTree3;
 * 33 and 34 belong to the tree object itself. */
typedef struct qexml3_Tree qexml3_Tree;
typedef struct qexml3_TreeVtbl {
    int32_t(QEXML3_CALL *QueryInterface)(qexml3_Tree *This, const qexml3_GUID *riid, void **ppv); /* 0 */
    uint32_t(QEXML3_CALL *AddRef)(qexml3_Tree *This);
    uint32_t(QEXML3_CALL *Release)(qexml3_Tree *This);
    qexml3_NodeHandle(QEXML3_CALL *GetDocumentNode)(qexml3_Tree *This);
    qexml3_NodeHandle(QEXML3_CALL *GetParentNode)(qexml3_Tree *This, qexml3_NodeHandle node);
    qexml3_NodeHandle(QEXML3_CALL *FindNodeByPath)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *path,
                                                   int32_t create); /* 5 */
    qexml3_NodeHandle(QEXML3_CALL *GetFirstChildElement)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                         const qexml3_char16 *name);
    qexml3_NodeHandle(QEXML3_CALL *GetNextSiblingElement)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                          const qexml3_char16 *name);
    qexml3_NodeHandle(QEXML3_CALL *InsertElementAfter)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                       const qexml3_char16 *name);
    qexml3_NodeHandle(QEXML3_CALL *InsertElementBefore)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                        const qexml3_char16 *name);
    qexml3_NodeHandle(QEXML3_CALL *AppendChildElement)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                       const qexml3_char16 *name); /* 10 */
    int32_t(QEXML3_CALL *DeleteNode)(qexml3_Tree *This, qexml3_NodeHandle node);
    const qexml3_char16 *(QEXML3_CALL *GetNodeText)(qexml3_Tree *This, qexml3_NodeHandle node);
    const qexml3_char16 *(QEXML3_CALL *GetNodeName)(qexml3_Tree *This, qexml3_NodeHandle node);
    const qexml3_char16 *(QEXML3_CALL *GetAttributeAt)(qexml3_Tree *This, qexml3_NodeHandle node, int32_t index,
                                                       qexml3_char16 *nameBuffer, uint32_t capacity);
    const qexml3_char16 *(QEXML3_CALL *GetAttributeValue)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                          const qexml3_char16 *name); /* 15 */
    int32_t(QEXML3_CALL *GetAttributeInt)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *name);
    int32_t(QEXML3_CALL *GetAttributeCount)(qexml3_Tree *This, qexml3_NodeHandle node);
    const qexml3_char16 *(QEXML3_CALL *GetNodeComment)(qexml3_Tree *This, qexml3_NodeHandle node);
    int32_t(QEXML3_CALL *SetNodeName)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *name);
    int32_t(QEXML3_CALL *SetNodeText)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *text); /* 20 */
    int32_t(QEXML3_CALL *SetAttributeValue)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *name,
                                            const qexml3_char16 *value);
    int32_t(QEXML3_CALL *SetAttributeInt)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *name,
                                          int32_t value);
    qexml3_NodeHandle(QEXML3_CALL *SetNodeComment)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                   const qexml3_char16 *text);
    int32_t(QEXML3_CALL *LoadFromFile)(qexml3_Tree *This, const qexml3_char16 *path);
    int32_t(QEXML3_CALL *LoadFromString)(qexml3_Tree *This, const qexml3_char16 *text); /* 25 */
    int32_t(QEXML3_CALL *SaveToFile)(qexml3_Tree *This, const qexml3_char16 *path);
    int32_t(QEXML3_CALL *SetFilePath)(qexml3_Tree *This, const qexml3_char16 *path);
    int32_t(QEXML3_CALL *GetChildElementCount)(qexml3_Tree *This, qexml3_NodeHandle node, const qexml3_char16 *name);
    void(QEXML3_CALL *Reserved1)(qexml3_Tree *This, uint32_t value);
    int32_t(QEXML3_CALL *GetXmlText)(qexml3_Tree *This, qexml3_NodeHandle node, qexml3_char16 *buffer, int32_t size,
                                     int32_t *written); /* 30 */
    int32_t(QEXML3_CALL *Reserved2)(qexml3_Tree *This, uint32_t value);
    qexml3_NodeHandle(QEXML3_CALL *AppendNodeCopy)(qexml3_Tree *This, qexml3_NodeHandle target,
                                                   qexml3_NodeHandle source);
    int32_t(QEXML3_CALL *InitInstance)(qexml3_Tree *This, void *initArg, qexml3_IUnknown *outer);
    qexml3_NodeHandle(QEXML3_CALL *GetPrevSiblingElement)(qexml3_Tree *This, qexml3_NodeHandle node,
                                                          const qexml3_char16 *name); /* 34 */
} qexml3_TreeVtbl;
struct qexml3_Tree {
    const qexml3_TreeVtbl *lpVtbl;
};

/* The options of a tree, reached through QueryInterface with
 * qexml3_IID_IXMLTreeOptions; the same object as the tree's other tables. */
typedef struct qexml3_TreeOptions qexml3_TreeOptions;
typedef struct qexml3_TreeOptionsVtbl {
    int32_t(QEXML3_CALL *QueryInterface)(qexml3_TreeOptions *This, const qexml3_GUID *riid, void **ppv); /* 0 */
    uint32_t(QEXML3_CALL *AddRef)(qexml3_TreeOptions *This);
    uint32_t(QEXML3_CALL *Release)(qexml3_TreeOptions *This);
    /* 1, or 0 with nothing changed when flags holds a bit not defined above. */
    int32_t(QEXML3_CALL *SetReadOptions)(qexml3_TreeOptions *This, uint32_t flags);
    uint32_t(QEXML3_CALL *GetReadOptions)(qexml3_TreeOptions *This);
    /* The message of the last failed load, empty when it succeeded; the size
     * protocol of GetXmlText. */
    int32_t(QEXML3_CALL *GetLastLoadError)(qexml3_TreeOptions *This, qexml3_char16 *buffer, int32_t size,
                                           int32_t *written); /* 5 */
    /* 1 when the last load failed with a parse message: 1-based line and
     * column (characters), 0-based offset (bytes of the file, units of the
     * string); else 0 and all three 0. A null pointer is skipped. */
    int32_t(QEXML3_CALL *GetLastLoadErrorPosition)(qexml3_TreeOptions *This, int32_t *line, int32_t *column,
                                                   int64_t *offset);
} qexml3_TreeOptionsVtbl;
struct qexml3_TreeOptions {
    const qexml3_TreeOptionsVtbl *lpVtbl;
};

/* Text rather than markup, reached through QueryInterface with
 * qexml3_IID_IXMLTreeText; the same object as the tree's other tables. The
 * tree stores text and values as markup (references as written); these
 * slots read and write the characters that markup stands for. */
typedef struct qexml3_TreeText qexml3_TreeText;
typedef struct qexml3_TreeTextVtbl {
    int32_t(QEXML3_CALL *QueryInterface)(qexml3_TreeText *This, const qexml3_GUID *riid, void **ppv); /* 0 */
    uint32_t(QEXML3_CALL *AddRef)(qexml3_TreeText *This);
    uint32_t(QEXML3_CALL *Release)(qexml3_TreeText *This);
    /* The text GetNodeText gives, references replaced; the size protocol of
     * GetXmlText, or QEXML3_TEXT_UNDECODABLE. */
    int32_t(QEXML3_CALL *GetNodeTextUnescaped)(qexml3_TreeText *This, qexml3_NodeHandle node, qexml3_char16 *buffer,
                                               int32_t size, int32_t *written);
    /* 1 when stored so that GetNodeTextUnescaped, also after a save and a
     * reload, gives `text`; 0 and nothing changed otherwise. */
    int32_t(QEXML3_CALL *SetNodeTextEscaped)(qexml3_TreeText *This, qexml3_NodeHandle node, const qexml3_char16 *text);
    int32_t(QEXML3_CALL *GetAttributeValueUnescaped)(qexml3_TreeText *This, qexml3_NodeHandle node,
                                                     const qexml3_char16 *name, qexml3_char16 *buffer, int32_t size,
                                                     int32_t *written); /* 5 */
    int32_t(QEXML3_CALL *SetAttributeValueEscaped)(qexml3_TreeText *This, qexml3_NodeHandle node,
                                                   const qexml3_char16 *name, const qexml3_char16 *value);
} qexml3_TreeTextVtbl;
struct qexml3_TreeText {
    const qexml3_TreeTextVtbl *lpVtbl;
};

/* ---- Exports --------------------------------------------------------------- */

typedef int32_t(QEXML3_CALL *qexml3_DllCanUnloadNowFn)(void);
typedef int32_t(QEXML3_CALL *qexml3_DllGetClassObjectFn)(const qexml3_GUID *rclsid, const qexml3_GUID *riid,
                                                         void **ppv);
typedef int32_t(QEXML3_CALL *qexml3_DllRegisterServerFn)(void);
typedef int32_t(QEXML3_CALL *qexml3_DllUnregisterServerFn)(void);
/* Returns a new tree object holding one reference. */
typedef void *(QEXML3_CALL *qexml3_GetDLLObjectFn)(void);

#ifdef __cplusplus
} /* extern "C" */

/* ---- C++ view of the tables ------------------------------------------------- */

/* Namespace-scope constants: inline variables (one object in the program)
   from C++17, internal ones before. MSVC sets __cplusplus only with
   /Zc:__cplusplus, so its _MSVC_LANG counts too. */
#if __cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#define QEXML3_CONSTANT inline constexpr
#else
#define QEXML3_CONSTANT static constexpr
#endif

namespace qedk {

using GUID = qexml3_GUID;
using NodeHandle = qexml3_NodeHandle;

QEXML3_CONSTANT GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
QEXML3_CONSTANT GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
QEXML3_CONSTANT GUID IID_IXMLTree2 = {0xA125909B, 0x9C40, 0x4762, {0x86, 0x09, 0xF1, 0x66, 0xB5, 0x8E, 0x43, 0x32}};
QEXML3_CONSTANT GUID IID_IXMLTree3 = {0x6D16D8C8, 0xC3D6, 0x4CF1, {0x91, 0xB7, 0xB0, 0xB7, 0x10, 0x44, 0x80, 0x8A}};
QEXML3_CONSTANT GUID IID_IXMLTreeOptions = {
    0x6F684259, 0x2592, 0x4A63, {0xA4, 0x3A, 0x71, 0x93, 0x22, 0x07, 0x2C, 0x3F}};
QEXML3_CONSTANT GUID IID_IXMLTreeText = {0x373C6FDE, 0x8E64, 0x433D, {0x89, 0x66, 0xD8, 0xE4, 0xE5, 0xA8, 0x99, 0x30}};
QEXML3_CONSTANT GUID CLSID_CRapidTree = {0x35FD921E, 0xB758, 0x46D8, {0xB0, 0xAA, 0xFC, 0xD0, 0x33, 0xB0, 0xE6, 0x6D}};

// Interfaces are released, never deleted: their destructors are protected
// and not virtual, so they take no slot in the tables.
struct IUnknown {
    virtual int32_t QEXML3_CALL QueryInterface(const GUID &riid, void **ppv) = 0; // 0
    virtual uint32_t QEXML3_CALL AddRef() = 0;                                    // 1
    virtual uint32_t QEXML3_CALL Release() = 0;                                   // 2

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual int32_t QEXML3_CALL CreateInstance(IUnknown *outer, const GUID &riid, void **ppv) = 0; // 3
    virtual int32_t QEXML3_CALL LockServer(int32_t lock) = 0;                                      // 4

protected:
    ~IClassFactory() = default;
};

namespace qecom {

QEXML3_CONSTANT GUID IID_IQEClassFactory = {
    0x6966E385, 0xDBFA, 0x4131, {0xA2, 0x9E, 0xD0, 0xE9, 0x46, 0x4F, 0x3F, 0x53}};
QEXML3_CONSTANT GUID CLSID_CNullObjcetUnkown = {
    0xE9678781, 0xA3CB, 0x46FB, {0x91, 0x21, 0x3E, 0xD2, 0x2C, 0x24, 0xCF, 0xAD}};

struct IQEClassFactory : IClassFactory {
    virtual int32_t QEXML3_CALL CreateInstanceEx(void *initArg, IUnknown *outer, const GUID &riid,
                                                 void **ppv) = 0; // 5
#if QEXML3_GUID_RESULT_BY_POINTER
    virtual GUID *QEXML3_CALL GetClassIdAt(GUID *result, int32_t index) = 0; // 6
#else
    virtual GUID QEXML3_CALL GetClassIdAt(int32_t index) = 0; // 6
#endif
    virtual int32_t QEXML3_CALL GetClassCount() = 0;                           // 7
    virtual const char16_t *QEXML3_CALL GetClassNameOf(const GUID &clsid) = 0; // 8

protected:
    ~IQEClassFactory() = default;
};

} // namespace qecom

struct IXMLTree2 : IUnknown {
    virtual NodeHandle QEXML3_CALL GetDocumentNode() = 0;                                                     // 3
    virtual NodeHandle QEXML3_CALL GetParentNode(NodeHandle node) = 0;                                        // 4
    virtual NodeHandle QEXML3_CALL FindNodeByPath(NodeHandle node, const char16_t *path, int32_t create) = 0; // 5
    virtual NodeHandle QEXML3_CALL GetFirstChildElement(NodeHandle node, const char16_t *name) = 0;           // 6
    virtual NodeHandle QEXML3_CALL GetNextSiblingElement(NodeHandle node, const char16_t *name) = 0;          // 7
    virtual NodeHandle QEXML3_CALL InsertElementAfter(NodeHandle node, const char16_t *name) = 0;             // 8
    virtual NodeHandle QEXML3_CALL InsertElementBefore(NodeHandle node, const char16_t *name) = 0;            // 9
    virtual NodeHandle QEXML3_CALL AppendChildElement(NodeHandle node, const char16_t *name) = 0;             // 10
    virtual int32_t QEXML3_CALL DeleteNode(NodeHandle node) = 0;                                              // 11
    virtual const char16_t *QEXML3_CALL GetNodeText(NodeHandle node) = 0;                                     // 12
    virtual const char16_t *QEXML3_CALL GetNodeName(NodeHandle node) = 0;                                     // 13
    virtual const char16_t *QEXML3_CALL GetAttributeAt(NodeHandle node, int32_t index, char16_t *nameBuffer,
                                                       uint32_t capacity) = 0;                        // 14
    virtual const char16_t *QEXML3_CALL GetAttributeValue(NodeHandle node, const char16_t *name) = 0; // 15
    virtual int32_t QEXML3_CALL GetAttributeInt(NodeHandle node, const char16_t *name) = 0;           // 16
    virtual int32_t QEXML3_CALL GetAttributeCount(NodeHandle node) = 0;                               // 17
    virtual const char16_t *QEXML3_CALL GetNodeComment(NodeHandle node) = 0;                          // 18
    virtual int32_t QEXML3_CALL SetNodeName(NodeHandle node, const char16_t *name) = 0;               // 19
    virtual int32_t QEXML3_CALL SetNodeText(NodeHandle node, const char16_t *text) = 0;               // 20
    virtual int32_t QEXML3_CALL SetAttributeValue(NodeHandle node, const char16_t *name,
                                                  const char16_t *value) = 0;                              // 21
    virtual int32_t QEXML3_CALL SetAttributeInt(NodeHandle node, const char16_t *name, int32_t value) = 0; // 22
    virtual NodeHandle QEXML3_CALL SetNodeComment(NodeHandle node, const char16_t *text) = 0;              // 23
    virtual int32_t QEXML3_CALL LoadFromFile(const char16_t *path) = 0;                                    // 24
    virtual int32_t QEXML3_CALL LoadFromString(const char16_t *text) = 0;                                  // 25
    virtual int32_t QEXML3_CALL SaveToFile(const char16_t *path) = 0;                                      // 26
    virtual int32_t QEXML3_CALL SetFilePath(const char16_t *path) = 0;                                     // 27
    virtual int32_t QEXML3_CALL GetChildElementCount(NodeHandle node, const char16_t *name) = 0;           // 28
    virtual void QEXML3_CALL Reserved1(uint32_t value) = 0;                                                // 29

protected:
    ~IXMLTree2() = default;
};

struct IXMLTree3 : IXMLTree2 {
    virtual int32_t QEXML3_CALL GetXmlText(NodeHandle node, char16_t *buffer, int32_t size,
                                           int32_t *written) = 0;                            // 30
    virtual int32_t QEXML3_CALL Reserved2(uint32_t value) = 0;                               // 31
    virtual NodeHandle QEXML3_CALL AppendNodeCopy(NodeHandle target, NodeHandle source) = 0; // 32

protected:
    ~IXMLTree3() = default;
};

// The options of a tree: QueryInterface on a tree with IID_IXMLTreeOptions.
// QueryInterface here answers the tree's identifiers too; IID_IUnknown gives
// the same pointer from every table of the object.
struct IXMLTreeOptions : IUnknown {
    virtual int32_t QEXML3_CALL SetReadOptions(uint32_t flags) = 0;                                            // 3
    virtual uint32_t QEXML3_CALL GetReadOptions() = 0;                                                         // 4
    virtual int32_t QEXML3_CALL GetLastLoadError(char16_t *buffer, int32_t size, int32_t *written) = 0;        // 5
    virtual int32_t QEXML3_CALL GetLastLoadErrorPosition(int32_t *line, int32_t *column, int64_t *offset) = 0; // 6

protected:
    ~IXMLTreeOptions() = default;
};

// Text, not markup: QueryInterface on a tree with IID_IXMLTreeText, with the
// identity rules of IXMLTreeOptions. The readers follow the size protocol of
// GetXmlText and answer QEXML3_TEXT_UNDECODABLE for a reference they cannot
// replace; the writers answer 1, or 0 with nothing changed for a character
// that XML does not allow.
struct IXMLTreeText : IUnknown {
    virtual int32_t QEXML3_CALL GetNodeTextUnescaped(NodeHandle node, char16_t *buffer, int32_t size,
                                                     int32_t *written) = 0;                    // 3
    virtual int32_t QEXML3_CALL SetNodeTextEscaped(NodeHandle node, const char16_t *text) = 0; // 4
    virtual int32_t QEXML3_CALL GetAttributeValueUnescaped(NodeHandle node, const char16_t *name, char16_t *buffer,
                                                           int32_t size, int32_t *written) = 0; // 5
    virtual int32_t QEXML3_CALL SetAttributeValueEscaped(NodeHandle node, const char16_t *name,
                                                         const char16_t *value) = 0; // 6

protected:
    ~IXMLTreeText() = default;
};

} // namespace qedk

#endif /* __cplusplus */

#endif /* QEXML3_QEXML3_H */
