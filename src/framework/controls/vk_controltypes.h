#pragma once

// Alignment and layout choices shared by the label and picture controls.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };
