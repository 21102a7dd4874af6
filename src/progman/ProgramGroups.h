// The removal step that takes the product's Program Manager groups and items.
#pragma once

#include "../framework/afx.h"

class CRunContext;
class CProgmanConversation;

int RemoveProgramGroups(CRunContext& run);
void CleanProgramGroup(CRunContext& run, CProgmanConversation& progman, LPCSTR groupName, int allowGroupDelete);
void GetStartupGroupName(CString& name);
