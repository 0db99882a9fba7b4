#include "mainwindow/aboutpages.h"

#include <cstring>

namespace {

const char kHistoryPage[] = R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>변경 이력</title>
<style>body{font:13px sans-serif;margin:12px}h1{font-size:16px}li{margin:3px 0}</style></head>
<body><h1>변경 이력</h1>
<h2>2.1</h2>
<ul>
<li>KWCAG 2.1의 24개 검사 항목으로 웹 페이지를 검사합니다.</li>
<li>검사한 페이지를 프로젝트 파일에 저장하고 HTML 보고서를 만듭니다.</li>
<li>사이트를 수집하여 여러 페이지를 한 번에 검사합니다.</li>
<li>웹 페이지 소스 보기와 소스 안에서 찾기(Ctrl+F)를 제공합니다.</li>
<li>새 버전 확인은 HTTPS로만 하며, 받은 설치 프로그램을 실행하지 않고 받을 주소를 알려 줍니다.</li>
</ul></body></html>
)";

const char kShortcutPage[] = "\xEF\xBB\xBF" R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>단축키 정보</title>
<style>body{font:13px sans-serif;margin:12px}table{border-collapse:collapse}
td,th{border:1px solid #999;padding:3px 8px;text-align:left}</style></head>
<body><h1>단축키 정보</h1>
<table>
<tr><th>키</th><th>기능</th></tr>
<tr><td>Ctrl+N</td><td>새 프로젝트</td></tr>
<tr><td>Ctrl+O</td><td>프로젝트 열기</td></tr>
<tr><td>Ctrl+S</td><td>프로젝트 저장</td></tr>
<tr><td>F3</td><td>실제 페이지</td></tr>
<tr><td>F2</td><td>저장된 페이지 목록</td></tr>
<tr><td>F4</td><td>저장된 페이지</td></tr>
<tr><td>Ctrl+1</td><td>웹 페이지 화면</td></tr>
<tr><td>Ctrl+2</td><td>웹 페이지 소스</td></tr>
<tr><td>Ctrl+F</td><td>소스에서 찾기</td></tr>
<tr><td>Ctrl+W, Ctrl+F4</td><td>탭 닫기</td></tr>
<tr><td>Alt+←, Alt+→</td><td>이전, 다음 페이지</td></tr>
<tr><td>F5</td><td>새로 고침</td></tr>
<tr><td>Esc</td><td>읽기 중지</td></tr>
<tr><td>F6</td><td>검사</td></tr>
<tr><td>F7</td><td>검사 후 저장</td></tr>
<tr><td>F8</td><td>저장만</td></tr>
<tr><td>F10</td><td>KWCAG 2.1 가이드</td></tr>
<tr><td>F12</td><td>개발자 도구</td></tr>
<tr><td>Ctrl++, Ctrl+-, Ctrl+0</td><td>확대, 축소, 원래 크기</td></tr>
</table></body></html>
)";

const char kNoticePage[] = R"(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>공개SW 사용정보</title>
<style>body{font:13px sans-serif;margin:12px}dt{font-weight:bold;margin-top:8px}</style></head>
<body><h1>공개SW 사용정보</h1>
<dl>
<dt>Qt 6</dt><dd>The Qt Company, LGPL 3.0</dd>
<dt>Qt WebEngine (Chromium)</dt><dd>The Qt Company and the Chromium authors, LGPL 3.0 and BSD-style licences</dd>
<dt>QScintilla</dt><dd>Riverbank Computing, GPL 3.0</dd>
<dt>zlib</dt><dd>Jean-loup Gailly and Mark Adler, zlib licence</dd>
<dt>LodePNG</dt><dd>Lode Vandevenne, zlib licence</dd>
<dt>RapidJSON</dt><dd>THL A29 Limited and Milo Yip, MIT licence</dd>
</dl></body></html>
)";

CAboutPage Page(const char* html) { return CAboutPage{html, unsigned(std::strlen(html))}; }

}  // namespace

CAboutPage GetAboutPage(int index)
{
    switch (index) {
    case 0: return Page(kHistoryPage);
    case 1: return Page(kShortcutPage);
    case 2: return Page(kNoticePage);
    default: return CAboutPage{"", 0};
    }
}
