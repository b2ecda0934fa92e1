#include "element_path.hpp"

#include "document.hpp"

namespace qexml3::tool {

std::vector<PathStep> ParsePath(const std::u16string &path) {
    std::vector<PathStep> steps;
    std::u16string rest = path;
    if (!rest.empty() && rest.back() == u'\\')
        rest.pop_back();
    if (rest.empty())
        return steps;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = rest.find(u'\\', start);
        PathStep step{rest.substr(start, end == std::u16string::npos ? end : end - start)};
        // An index: "[digits]" at the end of a step. "[" is no character of
        // an XML name, so no element name ends that way.
        const std::size_t open = step.name.rfind(u'[');
        if (open != std::u16string::npos && step.name.back() == u']') {
            const std::u16string digits = step.name.substr(open + 1, step.name.size() - open - 2);
            std::size_t index = 0;
            bool number = !digits.empty() && digits.size() <= 9;
            for (char16_t c : digits) {
                number = number && c >= u'0' && c <= u'9';
                index = index * 10 + static_cast<std::size_t>(c - u'0');
            }
            if (!number || index == 0)
                throw Failure{ExitCode::usage, u"the index in " + Quoted(step.name) +
                                                   u" must be a number of 1 or more (the first element is [1])"};
            step.name.erase(open);
            step.index = index;
        }
        steps.push_back(std::move(step));
        if (end == std::u16string::npos)
            return steps;
        start = end + 1;
    }
}

qedk::NodeHandle WalkPath(qedk::IXMLTree3 &tree, const std::vector<PathStep> &steps, bool create) {
    qedk::NodeHandle node = tree.GetDocumentNode();
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const PathStep &step = steps[s];
        qedk::NodeHandle child = tree.GetFirstChildElement(node, step.name.c_str());
        std::size_t position = 1;
        for (; child != nullptr && position < step.index; ++position)
            child = tree.GetNextSiblingElement(child, step.name.c_str());
        if (child == nullptr) {
            // Only the next element of that name can be made: [3] after two.
            if (!create || position != step.index)
                return nullptr;
            // A document has one root element: a second one would not be XML.
            if (s == 0 && tree.GetFirstChildElement(node, nullptr) != nullptr)
                return nullptr;
            for (std::size_t later = s + 1; later < steps.size(); ++later)
                if (steps[later].index > 1)
                    return nullptr; // below a new element there is no second one
            for (; s < steps.size(); ++s) {
                node = tree.AppendChildElement(node, steps[s].name.c_str());
                if (node == nullptr)
                    return nullptr;
            }
            return node;
        }
        node = child;
    }
    return node;
}

} // namespace qexml3::tool
