// SPDX-License-Identifier: MIT
// The banner both native floors put in front of a page's text, as the program's first format does (C and
// C++).
#pragma once

static const char kFloorBanner[] =
    "<script>document.write(\"<table width='100%' border='0' cellspacing='0' cellpadding='4' bgcolor='red'>"
    "<tr><td align = 'center'><font style ='font-family: Verdana, Arial, Helvetica, sans-serif; font-size: "
    "12px; color: #FFFFFF; background-color: red'>This page is protected by Quillmoor&nbsp;</font><a "
    "href='https://quillmoor.example/' target='_blank'> <b><font style ='font-family: Verdana, Arial, "
    "Helvetica, sans-serif; font-size: 12px; color: #FFFFFF; background-color:red'>quillmoor.example"
    "</font></b></a></td></tr></table>\")</script>";
