// Text made safe for an XML file: names and labels as the program writes
// them into a picture.
#ifndef TSF_CONVERSION_XML_TEXT_H_
#define TSF_CONVERSION_XML_TEXT_H_

#include <string>
#include <string_view>

namespace tsf {

// `text` made safe as XML character data or attribute value: the five
// special characters as entities, control characters and bytes that are not
// UTF-8 as U+FFFD.
std::string XmlEscape(std::string_view text);

}  // namespace tsf

#endif  // TSF_CONVERSION_XML_TEXT_H_
