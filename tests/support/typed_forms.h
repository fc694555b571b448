#pragma once
// An addressed sensor's settings form as a test writes it in one line.

#include "sensor/forms.h"

namespace vm {

inline AddressedForm addressed(int d, int g, int f, int t, const char* filter, const char* ip = "7") {
    AddressedForm form;
    form.varD = d;
    form.varG = g;
    form.varFrequency = f;
    form.varT = t;
    form.varS = filter;
    form.valueIP = ip;
    return form;
}

}  // namespace vm
