#pragma once
// What the settings form holds, kind by kind, as typed values: what a write
// reads before its exchanges. Whoever shows the form fills these; the write
// plans (sensor/install_plan.h) check them.

#include <string>

namespace vm {

struct AddressedForm {
    int varD = 0;          // 1: range 1..4095, 0: range 1..1023
    int varG = 0;          // data self-generation
    int varFrequency = 0;  // frequency output
    int varT = 0;          // temperature compensation
    std::string varS;      // filter level
    std::string valueIP;   // network address as typed
};

struct DigitalForm {
    std::string valueIP;
    int VarComSpeed = 0;
    std::string varAutoGenType;
    std::string varAutoGenint;
    std::string varS;
    std::string varMinD;
    std::string varMaxD;
};

struct AnalogForm {
    std::string varTypeA;
    int varRez = 0;
    std::string varMinD;  // volts or hertz, by output type
    std::string varMaxD;
    std::string varS;
};

}  // namespace vm
