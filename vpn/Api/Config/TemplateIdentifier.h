#pragma once

#include <string>

// One template-identifier rule of a certificate-match section: the template
// identifier and the operator as written ("Equal", "NotEqual" or "Include").
struct TemplateIdentifier
{
    std::string m_value;
    std::string m_operator = sm_tstrEqual;

    static const std::string sm_tstrTemplateIdentifier;
    static const std::string sm_tstrTemplateIdentifierDef;
    static const std::string sm_tstrOper;
    static const std::string sm_tstrEqual;
    static const std::string sm_tstrNotEqual;
    static const std::string sm_tstrInclude;
    static const std::string sm_tstrDelimeter;
};
