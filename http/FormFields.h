// Name and value pairs sent as the query of a GET or the body of a form POST.
// Names are compared exactly; pairs keep the order in which their names were first used.
#pragma once

#include "base/Array.h"
#include "base/String.h"

class FormFields {
public:
    FormFields();
    ~FormFields();

    // The value of that name for writing; a missing name is appended with an empty value.
    String& operator[](const char* name);
    // The value of that name, or a shared empty String; appends nothing.
    const String& operator[](const char* name) const;

    int size() const { return m_names.size(); }
    const String& nameAt(int index) const { return m_names[index]; }
    const String& valueAt(int index) const { return m_values[index]; }

    // name=value pairs joined by "&", both sides form-encoded; empty without pairs.
    String toQueryString() const;

private:
    int indexOf(const char* name) const;

    Array<String> m_names;
    Array<String> m_values;
};

// Form encoding: blank to "+", letters, digits, "." and "_" kept, every other byte "%XX".
String formEncode(const char* text);
