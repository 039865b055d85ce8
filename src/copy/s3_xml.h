#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ardenkeep {

// The little XML that object storage answers with: flat elements whose text is wanted, never
// attributes, namespaces or mixed content, so a reader of element texts is all it takes.

// The contents of every element `name` in `xml`, in order, as written (markup inside kept).
std::vector<std::string_view> XmlElements(std::string_view xml, std::string_view name);
// The text of the first element `name` with its entities replaced; empty when there is none.
std::string XmlText(std::string_view xml, std::string_view name);
// Text with "&", "<", ">", '"' and "'" written as entities.
std::string XmlEscape(std::string_view text);

}  // namespace ardenkeep
