/*
 * Gives message numbers, flag bits and plain records for mouse input, owner drawing and window
 * creation. Each message record opens with Msg and closes with Result, which starts at 0. The draw
 * and measure messages only point at their detail struct: the pointer is null until set, and the
 * record neither owns nor frees what it points to.
 */
#pragma once

#include <cstdint>

#include "platform/Gdi.h"

class QWidget;

// The messages a control's own handlers answer, and their records.

enum : uint32_t {
    WM_DRAWITEM = 0x002B,
    WM_MEASUREITEM = 0x002C,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONDBLCLK = 0x0209,
    CM_BASE = 0xB000,
    CM_ENABLEDCHANGED = CM_BASE + 12,
    CM_FONTCHANGED = CM_BASE + 14,
    CN_BASE = 0xBC00,
    // A WM_ number shifted up by CN_BASE, so the two ranges stay apart: 0xBC00 + 0x002B gives
    // 0xBC2B.
    CN_DRAWITEM = CN_BASE + WM_DRAWITEM,
    CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM,
};

// Key-state word of a mouse message.
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };

struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

struct TWMMouse {
    uint32_t Msg = 0;
    uint32_t Keys = 0;
    // Signed, so a position left of or above the origin stays negative.
    int16_t XPos = 0;
    int16_t YPos = 0;
    intptr_t Result = 0;
};

enum : uint32_t { ODT_BUTTON = 4 };
enum : uint32_t { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : uint32_t { ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010 };

struct TDrawItemStruct {
    uint32_t CtlType = ODT_BUTTON;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    uint32_t itemAction = ODA_DRAWENTIRE;
    uint32_t itemState = 0;
    QWidget* hwndItem = nullptr;
    HDC hDC = nullptr;
    TRect rcItem;
    uintptr_t itemData = 0;
};

struct TMeasureItemStruct {
    uint32_t CtlType = ODT_BUTTON;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uintptr_t itemData = 0;
};

struct TWMDrawItem {
    uint32_t Msg = CN_DRAWITEM;
    uintptr_t Ctl = 0;
    TDrawItemStruct* DrawItemStruct = nullptr;
    intptr_t Result = 0;
};

struct TWMMeasureItem {
    uint32_t Msg = CN_MEASUREITEM;
    uintptr_t IDCtl = 0;
    TMeasureItemStruct* MeasureItemStruct = nullptr;
    intptr_t Result = 0;
};

// Window styles given when a control's window is made.
enum : uint32_t {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_TABSTOP = 0x00010000,
    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_OWNERDRAW = 0xB,
    // The low four bits hold one button kind, not separate flags: BS_OWNERDRAW (0xB) contains the
    // bit of BS_DEFPUSHBUTTON (0x1), so mask first and compare the whole value.
    BS_TYPEMASK = 0xF,
};

struct TCreateParams {
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
};
