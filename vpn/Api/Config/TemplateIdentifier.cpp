/*
 * Defines the element names, operator words and delimiter of template-identifier rules; a new rule
 * copies its default operator, "Equal", from the constant here.
 */
#include "Api/Config/TemplateIdentifier.h"

const std::string TemplateIdentifier::sm_tstrTemplateIdentifier = "TemplateIdentifier";
const std::string TemplateIdentifier::sm_tstrTemplateIdentifierDef = "TemplateIdentifierDefinition";
const std::string TemplateIdentifier::sm_tstrOper = "Operator";
const std::string TemplateIdentifier::sm_tstrEqual = "Equal";
const std::string TemplateIdentifier::sm_tstrNotEqual = "NotEqual";
const std::string TemplateIdentifier::sm_tstrInclude = "Include";
const std::string TemplateIdentifier::sm_tstrDelimeter = ",";
