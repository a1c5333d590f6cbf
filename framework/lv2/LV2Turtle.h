#pragma once
// Turtle's lexical forms for what the LV2 description writes: strings, IRIs and numbers, each
// spelled one way only so that the same plug-in always gives byte-identical files.
#include <string>
#include <vector>

namespace iplug::lv2::turtle
{

// A quoted string literal. Bytes that are not UTF-8 become U+FFFD: a Turtle file is UTF-8
// throughout and a parser rejects the whole file over one bad byte.
std::string String(const std::string& text);
// <iri> for an absolute IRI, with the characters an IRI reference may not hold escaped.
std::string Iri(const std::string& iri);
// <name> for a file of the bundle, relative to the Turtle file: every byte but the unreserved
// ones is percent-encoded, so names with blanks or '#' still resolve to the file.
std::string FileIri(const std::string& fileName);
// The shortest text that reads back as the same value; finite values only.
std::string Number(double value);

// A subject's predicate-object pairs, written in the order added.
class Statements
{
public:
    Statements& add(const std::string& predicate, const std::string& object);
    // "p o ;\n<indent>p o": the caller writes what comes before the first and after the last.
    std::string write(const std::string& indent) const;
    // "[\n<indent+tab>p o ;...\n<indent>]": the statements as an anonymous node.
    std::string node(const std::string& indent) const;

private:
    std::vector<std::string> mPairs;
};

} // namespace iplug::lv2::turtle
