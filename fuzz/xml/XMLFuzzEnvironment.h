#ifndef QARN_FUZZ_XML_XMLFUZZENVIRONMENT_H
#define QARN_FUZZ_XML_XMLFUZZENVIRONMENT_H

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn::fuzz {

// InitToolbox, then a process and the XML library: errors are kept only while a process exists,
// and the library stays started for the whole run.
inline void InitToolboxWithXML()
{
    InitToolbox();
    static VProcess* process = new VProcess();
    if (!process->Init(0) || !VXMLParser::Init())
        Fail("the toolbox could not start");
}

}  // namespace qarn::fuzz

#endif
